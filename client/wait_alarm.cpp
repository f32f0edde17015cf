// The wait alarm's signal handler, installed once while the signal is
// unused and put back at unload, and one timer per thread, made at its first
// alarm and deleted when the thread ends.
#include "wait_alarm.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <ctime>
#include <mutex>

namespace {

std::mutex gHandlerMutex;

void on_wait_alarm(int) {}  // its only effect: the blocking call returns EINTR

bool is_ours(const struct sigaction& action) {
  return !(action.sa_flags & SA_SIGINFO) && action.sa_handler == on_wait_alarm;
}

bool handler_is_ours() {
  struct sigaction current {};
  return sigaction(tarv_wait_alarm_signal(), nullptr, &current) == 0 && is_ours(current);
}

// Installs the handler when the signal has its default disposition. No
// SA_RESTART: the interrupted call must return.
bool take_signal() {
  if (handler_is_ours()) return true;
  std::lock_guard<std::mutex> lock(gHandlerMutex);
  struct sigaction current {};
  if (sigaction(tarv_wait_alarm_signal(), nullptr, &current) != 0) return false;
  if (is_ours(current)) return true;
  if ((current.sa_flags & SA_SIGINFO) || current.sa_handler != SIG_DFL) return false;
  struct sigaction ours {};
  ours.sa_handler = on_wait_alarm;
  sigemptyset(&ours.sa_mask);
  return sigaction(tarv_wait_alarm_signal(), &ours, nullptr) == 0;
}

bool signal_unblocked() {
  sigset_t mask;
  return pthread_sigmask(SIG_BLOCK, nullptr, &mask) == 0 &&
         sigismember(&mask, tarv_wait_alarm_signal()) == 0;
}

// The calling thread's timer, made at its first use in this process (a
// child of fork has no timers of its parent) and deleted with the thread.
class ThreadTimer {
 public:
  ~ThreadTimer() {
    if (owner_ == getpid()) timer_delete(timer_);
  }

  bool get(timer_t* timer) {
    if (owner_ != getpid()) {
      sigevent event {};
      event.sigev_notify = SIGEV_THREAD_ID;
      event.sigev_signo = tarv_wait_alarm_signal();
      event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
      if (timer_create(CLOCK_MONOTONIC, &event, &timer_) != 0) return false;
      owner_ = getpid();
    }
    *timer = timer_;
    return true;
  }

 private:
  timer_t timer_ {};
  pid_t owner_ = 0;
};

thread_local ThreadTimer tTimer;

// Puts the default disposition back at unload, so that no handler points
// into unmapped code; every alarm is disarmed by then.
struct SignalRelease {
  ~SignalRelease() {
    if (!handler_is_ours()) return;
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    sigaction(tarv_wait_alarm_signal(), &standard, nullptr);
  }
} gSignalRelease;

}  // namespace

WaitAlarm::WaitAlarm() {
  timer_t timer;
  ready_ = take_signal() && signal_unblocked() && tTimer.get(&timer);
}

WaitAlarm::~WaitAlarm() {
  if (ready_) arm(0);
}

void WaitAlarm::arm(int64_t nanoseconds) {
  timer_t timer;
  if (!ready_ || !tTimer.get(&timer)) return;
  itimerspec when {};
  when.it_value.tv_sec = static_cast<time_t>(nanoseconds / 1000000000);
  when.it_value.tv_nsec = static_cast<long>(nanoseconds % 1000000000);
  timer_settime(timer, 0, &when, nullptr);
}
