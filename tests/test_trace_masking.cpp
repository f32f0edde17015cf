// The credential rules that libcurl's texts (its trace chunks and its error
// text) go through before they reach the log or _errorInfo, on texts as
// libcurl writes them: each case gives the text and what is left of it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "alloc_hook.h"
#include "trace_masking.h"

namespace {

std::string masked(const std::string& text) {
  TarvSettings settings{};
  std::string copy = text;
  mask_credentials(settings, &copy[0]);
  return copy;
}

std::string x(size_t n) { return std::string(n, 'x'); }

struct Case {
  const char* what;
  std::string text;
  std::string expected;
};

template <size_t N>
void expect_all(const Case (&cases)[N]) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(masked(c.text), c.expected);
  }
}

// Only a letter followed by letters, digits, "+", "-" or "." and "://" is a
// scheme; whatever else stands before a "://" belongs to the user
// information, which then begins with the text.
TEST(TraceMasking, SchemeIsALetterThenSchemeCharacters) {
  const Case cases[] = {
      {"no scheme, a colon before ://", "Unsupported proxy syntax in 'pxuser77:Px://S3cret@127.0.0.1:9'",
       "Unsupported proxy syntax in '" + x(20) + "@127.0.0.1:9'"},
      {"a scheme", "Unsupported proxy scheme for 'ftp://u-1:p-1@127.0.0.1:9'",
       "Unsupported proxy scheme for 'ftp://" + x(7) + "@127.0.0.1:9'"},
      {"a scheme of every kind of character", "in 'socks5h+x.y-z://u-1:p-1@h'",
       "in 'socks5h+x.y-z://" + x(7) + "@h'"},
      {"a digit first", "in '5ocks://u-1:p-1@h'", "in '" + x(15) + "@h'"},
      {"a URL in free text", "Location: http://u-1:p-1@h/x", "Location: http://" + x(7) + "@h/x"},
      {"free text, no scheme", "Location: pxuser77:Px://S3cret@h/x",
       "Location: " + x(20) + "@h/x"},
      {"free text, a scheme-like password after a scheme", "to http://u:Px://S3cret@h now",
       "to http://" + x(13) + "@h now"},
  };
  expect_all(cases);
}

// A password may hold a line break (CR, LF or both, and a quote with it):
// libcurl's quoted remark and its error text then run over several lines.
TEST(TraceMasking, UserInformationRunsOverLineBreaks) {
  const Case cases[] = {
      {"LF, remark", "Uses proxy env variable https_proxy == 'u-1:Lf1\nLf2@127.0.0.1:9'\n",
       "Uses proxy env variable https_proxy == '" + x(11) + "@127.0.0.1:9'\n"},
      {"CR, error text", "5 : Unsupported proxy syntax in 'http://u-1:Cr1\rCr2@127.0.0.1:9'",
       "5 : Unsupported proxy syntax in 'http://" + x(11) + "@127.0.0.1:9'"},
      {"CR LF", "in 'u-1:Ab1\r\nAb2@h'\r\n", "in '" + x(12) + "@h'\r\n"},
      {"a quote before the line break", "in 'u-1:Qu1'\nQu2@h'\n", "in '" + x(12) + "@h'\n"},
      {"the user", "Proxy auth using Basic with user 'us1\nus2'\n",
       "Proxy auth using Basic with user '" + x(7) + "'\n"},
      // Lines that each close their own quote are read one by one.
      {"two remarks", "A 'a@b' c\nD 'e@f' g\n", "A 'x@b' c\nD 'x@f' g\n"},
  };
  expect_all(cases);
}

// Each rule finds its credential in the text as libcurl wrote it, whatever
// another rule masked there.
TEST(TraceMasking, RulesDoNotHideCredentialsFromEachOther) {
  const std::string remark =
      "Uses proxy env variable https_proxy == 'azuser55:Secret1authorization:x@127.0.0.1:9'\n";
  EXPECT_EQ(masked(remark), "Uses proxy env variable https_proxy == '" + x(44) + "\n");
  // A header's name in a URL's user information: the header rule masks the
  // "@" away, the URL rule still masks the user.
  EXPECT_EQ(masked("CONNECT to http://u:Cookie:Se@h HTTP/1.1"), "CONNECT to http://" + x(22));
}

// Cookies carry sessions: their header lines are masked as credential
// headers are, as HTTP/1 headers and as HTTP/2 text lines.
TEST(TraceMasking, CookieHeaderValuesAreMasked) {
  const Case cases[] = {
      {"Set-Cookie", "Set-Cookie: sid=cafe7319; Path=/; HttpOnly\r\n",
       "Set-Cookie:" + x(31) + "\r\n"},
      {"a request's Cookie among other headers",
       "POST /p HTTP/1.1\r\nHost: h\r\nCookie: sid=cafe7319\r\nAccept: */*\r\n\r\n",
       "POST /p HTTP/1.1\r\nHost: h\r\nCookie:" + x(13) + "\r\nAccept: */*\r\n\r\n"},
      {"HTTP/2 text line", "h2h3 [cookie: sid=cafe7319]\n", "h2h3 [cookie:" + x(13) + "]\n"},
      {"HTTP/2 header in", "set-cookie: sid=cafe7319\r\n", "set-cookie:" + x(13) + "\r\n"},
      {"no header", "Connection #0 to host 127.0.0.1 left intact\n",
       "Connection #0 to host 127.0.0.1 left intact\n"},
  };
  expect_all(cases);
}

// Without memory for the rules' copy of the text, nothing of it is shown: an
// error text comes back masked whole, a trace chunk is left out.
TEST(TraceMasking, WithoutMemoryNothingIsShown) {
  TarvSettings settings{};
  std::string text = "5 : Unsupported proxy syntax in 'u-1:p-1@h'";
  tarv_fail_nth_allocation(1);
  EXPECT_FALSE(mask_credentials(settings, &text[0]));
  tarv_fail_nth_allocation(0);
  EXPECT_EQ(text, x(text.size()));

  // A data chunk that is no document: its copy masked whole, then the rules' copy.
  const char reply[] = "no document u-1:p-1@h";
  for (long n : {1, 2}) {
    tarv_fail_nth_allocation(n);
    EXPECT_EQ(mask_trace_chunk(settings, CURLINFO_DATA_IN, reply), nullptr) << n;
    tarv_fail_nth_allocation(0);
  }
}

}  // namespace
