// The process-wide start-up that runs when the library is loaded: these tests
// run in a program linked with the library, so it has already happened.
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <xercesc/util/PlatformUtils.hpp>

#include "startup.h"
#include "transaction.h"
#include "xml_helpers.h"

using xercesc::XMLPlatformUtils;

namespace {

TEST(Startup, LeavesEveryResourceATransactionNeedsUsable) {
  EXPECT_NE(XMLPlatformUtils::fgMemoryManager, nullptr) << "Xerces-C platform not initialised";
  EXPECT_NE(gTarvLogMutex, nullptr);
  EXPECT_EQ(gGlobalInitResult, CURLE_OK);
  EXPECT_NE(gpTarvDOMImplementation, nullptr);

  TarvMap* reply = tarv_create_map();
  TarvTransaction transaction{};
  transaction.reply = &reply;
  EXPECT_EQ(check_global_inits(&transaction), 0);
  EXPECT_EQ(tarv_get_count(reply), 0);
  tarv_destroy_map(reply);
}

// Xerces-C's initialisation is counted: a nested initialise and terminate, as
// the signing kit makes around every signature, leaves the platform alive.
TEST(Startup, NestedXercesInitialisationKeepsThePlatformAlive) {
  XMLPlatformUtils::Initialize();
  XMLPlatformUtils::Terminate();
  ASSERT_NE(XMLPlatformUtils::fgMemoryManager, nullptr);
  ASSERT_NE(gTarvLogMutex, nullptr);
  XMLPlatformUtils::lockMutex(gTarvLogMutex);
  XMLPlatformUtils::unlockMutex(gTarvLogMutex);
}

// The log functions lock the log mutex again while they hold it.
TEST(Startup, LogMutexIsReentrantAndExclusive) {
  ASSERT_NE(gTarvLogMutex, nullptr);
  XMLPlatformUtils::lockMutex(gTarvLogMutex);
  XMLPlatformUtils::lockMutex(gTarvLogMutex);  // would hang if not re-entrant

  std::atomic<bool> other_holds{false};
  std::thread other([&] {
    XMLPlatformUtils::lockMutex(gTarvLogMutex);
    other_holds = true;
    XMLPlatformUtils::unlockMutex(gTarvLogMutex);
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(other_holds) << "another thread entered while the mutex was held twice";
  XMLPlatformUtils::unlockMutex(gTarvLogMutex);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(other_holds) << "one unlock released a mutex locked twice";
  XMLPlatformUtils::unlockMutex(gTarvLogMutex);
  other.join();
  EXPECT_TRUE(other_holds);
}

TEST(Startup, ThreadIdIsTheCallingThreadsOwn) {
  const unsigned long main_id = tarv_get_thread_id();
  EXPECT_EQ(main_id, static_cast<unsigned long>(pthread_self()));
  unsigned long other_id = main_id;
  std::thread other([&] { other_id = tarv_get_thread_id(); });
  other.join();
  EXPECT_NE(other_id, main_id);
}

}  // namespace
