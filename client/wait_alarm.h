// An alarm that ends a blocking system call of the calling thread after a
// given time. A thread that blocks in the kernel's own queue for a lock
// (flock without LOCK_NB) is handed the lock the moment it is released, and
// only one waiter is woken for it; a thread that polls notices a release
// late, and every poller wakes for nothing. The alarm keeps such a blocking
// wait bounded: a per-thread timer sends the thread a real-time signal
// whose handler does nothing, so the call returns EINTR.
//
// The signal is used only while the program leaves it alone: its handler is
// installed when the signal has its default disposition, and an alarm is
// ready only while that handler is still ours and the thread does not block
// the signal. Otherwise the caller waits by polling instead.
#ifndef TARV_WAIT_ALARM_H
#define TARV_WAIT_ALARM_H

#include <csignal>
#include <cstdint>

// The signal of the alarms: one of the real-time signals, which the kernel
// and the C library send to no one by themselves, far from both ends of the
// range that programs tend to take first.
inline int tarv_wait_alarm_signal() { return SIGRTMIN + 9; }

class WaitAlarm {
 public:
  WaitAlarm();
  ~WaitAlarm();  // disarms
  WaitAlarm(const WaitAlarm&) = delete;
  WaitAlarm& operator=(const WaitAlarm&) = delete;

  bool ready() const { return ready_; }

  // Sends the signal to this thread once, after `nanoseconds` (or disarms
  // with 0).
  void arm(int64_t nanoseconds);

 private:
  bool ready_ = false;
};

#endif
