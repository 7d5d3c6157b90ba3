// The check of a connection's abort, shared by the driver tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "db/Comp.Client.h"

namespace zant::test {

// Polls until the condition holds; each poll asks a server or the connection, so the loop waits on them. False
// when it never held.
inline bool PollUntil(const std::function<bool()>& ACondition) {
  for (long i = 0; i < 20000000; ++i) {
    if (ACondition()) return true;
    std::this_thread::yield();
  }
  return false;
}

// ASql runs on AConnection on another thread until ARunning tells that the server runs it; AbortJob stops it with
// the driver's error holding AError, and the connection serves the next command at once. An abort while the
// connection is idle refuses the next command without running it (AWrite would add a row to table t).
inline void ExpectAbortStops(db::TFDConnection& AConnection, const std::string& ASql,
                             const std::function<bool()>& ARunning, const std::string& AError,
                             const std::string& AWrite, const std::function<int64_t()>& ARows) {
  std::string error = "no error";
  std::thread worker([&] {
    try {
      AConnection.ExecSQLScalar(ASql);
    } catch (const db::EFDDBEngineException& e) {
      error = e.Message();
    }
  });
  const bool running = PollUntil(ARunning);
  EXPECT_TRUE(running) << ASql;
  EXPECT_TRUE(AConnection.AbortJob());
  worker.join();
  EXPECT_NE(error.find(AError), std::string::npos) << error;
  EXPECT_FALSE(ARunning());
  AConnection.ResetAbort();
  EXPECT_EQ(AConnection.ExecSQLScalar("SELECT 1").AsLargeInt(), 1);

  const int64_t before = ARows();
  EXPECT_TRUE(AConnection.AbortJob());
  try {
    AConnection.ExecSQL(AWrite);
    ADD_FAILURE() << "ran after the abort: " << AWrite;
  } catch (const db::EFDDBEngineException& e) {
    EXPECT_EQ(e.Kind(), db::ekCmdAborted) << e.Message();
    EXPECT_NE(e.Message().find("The command was cancelled before it ran"), std::string::npos) << e.Message();
  }
  AConnection.ResetAbort();
  EXPECT_EQ(ARows(), before);
  AConnection.ExecSQL(AWrite);
  EXPECT_EQ(ARows(), before + 1);
}

}  // namespace zant::test
