// The names the log derives from its file's path, in the same directory: the
// private name a new file is begun under ("<path>.new.<pid>.<n>") and the
// archive names ("<path>.<stamp>", then "<path>.<stamp>.<counter>" when
// several archivings fall within one second). Each derived name must itself
// be a file name the system allows, so their longest suffix bounds the log
// file's own name: a longer one would make a log that can never be begun or
// archived.
#ifndef TARV_LOG_NAMES_H
#define TARV_LOG_NAMES_H

#include <cstddef>

namespace tarv_log_names {

// Private names: counters 0 to kPrivateNames - 1, and a process id of at most
// 7 digits (the kernel's pid_max can be raised to 4194304, never beyond).
inline constexpr char kPrivateInfix[] = ".new.";
inline constexpr int kPrivateNames = 100;
inline constexpr size_t kProcessIdDigits = 7;

// Archive names: the 15-character ARCHIVE_TIMESTAMP stamp and a counter of at
// most kArchiveCounterMax.
inline constexpr size_t kArchiveStampLength = 15;
inline constexpr int kArchiveCounterMax = 9999;

constexpr size_t decimal_digits(int value) {
  size_t digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// ".new." + pid + "." + counter
inline constexpr size_t kPrivateSuffixMax =
    sizeof kPrivateInfix - 1 + kProcessIdDigits + 1 + decimal_digits(kPrivateNames - 1);
// "." + stamp + "." + counter
inline constexpr size_t kArchiveSuffixMax =
    1 + kArchiveStampLength + 1 + decimal_digits(kArchiveCounterMax);
inline constexpr size_t kDerivedSuffixMax =
    kPrivateSuffixMax > kArchiveSuffixMax ? kPrivateSuffixMax : kArchiveSuffixMax;

}  // namespace tarv_log_names

#endif
