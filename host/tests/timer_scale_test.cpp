// PELINAR_TIMER_SCALE shortens every timer period. The factor is read once
// per process, so this program sets it before its first timer.
#include "host/kernel/message_queue.h"
#include "host/kernel/timers.h"
#include "host/kernel/wait.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(TimerScale, AnHourLongTimerFiresWithinAMinuteWhenScaled) {
    setenv("PELINAR_TIMER_SCALE", "0.0001", 1);  // one hour -> 360 ms
    EXPECT_DOUBLE_EQ(host::TimerScale(), 0.0001);
    UINT_PTR id = SetTimer(0, 0, 3600000, nullptr);
    ASSERT_NE(id, 0u);
    // Unscaled, nothing would come for an hour; the minute is only a bound.
    ASSERT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 60000, QS_TIMER), WAIT_OBJECT_0);
    MSG msg;
    ASSERT_TRUE(PeekMessage(&msg, 0, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_TIMER);
    EXPECT_EQ(msg.wParam, id);
    KillTimer(0, id);
    // Later changes are not seen: the factor stays for the process.
    setenv("PELINAR_TIMER_SCALE", "5", 1);
    EXPECT_DOUBLE_EQ(host::TimerScale(), 0.0001);
}

}  // namespace
