#include "project/ProjectBusy.h"
#include "support/TestHome.h"

#include <QSignalSpy>

#include <gtest/gtest.h>
#include <optional>
#include <vector>

using namespace corvidane;
using namespace corvidane::test;

namespace {

std::vector<Activity> emitted(const QSignalSpy& spy) {
    std::vector<Activity> out;
    for (const QList<QVariant>& signal : spy)
        out.push_back(signal.at(0).value<Activity>());
    return out;
}

} // namespace

// The activity is the outermost hold's: holds taken inside a command do not
// change it, and when the outermost ends first the oldest one left counts.
TEST(ProjectBusy, TheActivityIsTheOldestHoldStillHeld) {
    TestHome home;
    ProjectBusy busy;
    QSignalSpy changes(&busy, &ProjectBusy::activityChanged);
    EXPECT_EQ(busy.activity(), Activity::Idle);
    EXPECT_FALSE(busy.isBusy());

    std::optional<ProjectBusy::Hold> creating(busy.hold(Activity::Creating));
    std::optional<ProjectBusy::Hold> renumber(busy.hold(Activity::PageCommand));
    EXPECT_EQ(busy.activity(), Activity::Creating);
    ProjectBusy::Hold moved = std::move(*renumber); // a command keeps its hold as a member
    renumber.reset();
    EXPECT_EQ(busy.activity(), Activity::Creating);
    creating.reset();
    EXPECT_EQ(busy.activity(), Activity::PageCommand);
    EXPECT_TRUE(busy.isBusy());
    moved.release();
    EXPECT_EQ(busy.activity(), Activity::Idle);
    EXPECT_FALSE(busy.isBusy());
    moved.release(); // once only
    EXPECT_EQ(emitted(changes),
              (std::vector{Activity::Creating, Activity::PageCommand, Activity::Idle}));

    // The same activity held twice changes nothing when one of them ends.
    changes.clear();
    {
        const ProjectBusy::Hold outer = busy.hold(Activity::Exporting);
        const ProjectBusy::Hold inner = busy.hold(Activity::Exporting);
    }
    EXPECT_EQ(emitted(changes), (std::vector{Activity::Exporting, Activity::Idle}));
}
