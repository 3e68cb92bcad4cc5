// The pointer sweeps the row while icons swap, add and remove icons from their own threads:
// nothing deadlocks (the watchdog would say), nothing races (ThreadSanitizer would say), and
// the row is whole at the end.
#include <gtest/gtest.h>

#include <random>

#include "AppDefs.h"
#include "DockFixture.h"
#include "Pictures.h"
#include "ScriptedAnswers.h"
#include "app/Commands.h"
#include "icons/VelmoraView.h"
#include "icons/VelmoraWindow.h"

namespace {

class RowStress : public DockFixture {};

TEST_F(RowStress, ChangesFromIconThreadsDuringPassesKeepTheRowWhole) {
    StartDock();
    // Each icon has a picture file of its own: removing an icon deletes its picture.
    int32 pictures = 0;
    auto picture = [&] {
        return WriteDiscPng(Files(), "p" + std::to_string(pictures++) + ".png", 64, 0x3080e0);
    };
    for (int32 i = 0; i < 6; i++)
        AddIcon(picture(), "/boot/home");
    std::mt19937 random(7);
    int32 expected = 6;
    for (int32 step = 0; step < 60; step++) {
        // The pointer crosses the row in the zone, so the tracker is busy laying it out.
        MovePointer(float(300 + (step * 37) % 450), step % 2 ? 700.0f : 740.0f);
        int32 count = Bar()->CountIcons();
        VelmoraWindow* icon = Bar()->IconAt(int32(random() % uint32(count)));
        BMessenger view(icon->view);
        switch (random() % 5) {
        case 0: {
            BMessage drag(B_SIMPLE_DATA);
            drag.AddString("drag_type", "icone_deplacee");
            drag.AddFloat("index_item", float(random() % uint32(count)));
            drag._SetDropped(BPoint(0, 0), BPoint(0, 0));
            BMessenger(icon).SendMessage(&drag);
            break;
        }
        case 1: {
            BMessage add(kRowAddIcon);
            add.AddString("picture", picture().c_str());
            add.AddString("target", "/boot/home");
            BMessenger(Bar()).SendMessage(&add);
            expected++;
            break;
        }
        case 2:
            if (count > 2) {
                ScriptedAnswers::QueueAlert(1);
                view.SendMessage(kRemoveIcon);
                // The alert is answered in the icon's thread; wait for the icon to leave.
                ASSERT_TRUE(SimSession::WaitFor([&] { return Bar()->IndexOfIcon(icon) < 0; }));
                expected--;
            }
            break;
        case 3:
            view.SendMessage(random() % 2 ? kMoveToLeft : kMoveToRight);
            break;
        default:
            // Only the prefs mark: a drop on a trash icon would ask a question of its own.
            view.SendMessage(kTogglePrefsIcon);
            break;
        }
    }
    MovePointer(520, 740);
    ASSERT_TRUE(Settle());
    MovePointer(521, 741);
    ASSERT_TRUE(Settle());
    ASSERT_EQ(Bar()->CountIcons(), expected);
    int32 prefs = 0;
    for (int32 i = 0; i < expected; i++) {
        VelmoraWindow* icon = Bar()->IconAt(i);
        prefs += icon->view->isPrefsIcon ? 1 : 0;
        if (i > 0) {
            EXPECT_FLOAT_EQ(IconFrame(i).left, std::trunc(IconFrame(i - 1).right)) << i;
        }
    }
    EXPECT_LE(prefs, 1);
}

} // namespace
