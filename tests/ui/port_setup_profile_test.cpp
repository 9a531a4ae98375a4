// The connection profile's box in Port Setup: shown unchecked on a fresh dialog, and its state
// is what the window writes to the setting the engine reads at each Start.
#include <gtest/gtest.h>

#include <QCheckBox>

#include "engine/connection_profile.h"
#include "platform/settings.h"
#include "ui/port_setup_dialog.h"

namespace corva::ui {
namespace {

TEST(PortSetupProfile, TheFastConnectionBoxIsThereAndUncheckedByDefault) {
  PortSetupDialog dialog({"ttyUSB0"}, PortChoice{}, nullptr);
  ASSERT_NE(dialog.fastProfile(), nullptr);
  EXPECT_FALSE(dialog.fastProfile()->isChecked());
  EXPECT_TRUE(dialog.fastProfile()->isEnabled());
  EXPECT_TRUE(dialog.fastProfile()->text().contains(QStringLiteral("Fast connection")));
}

TEST(PortSetupProfile, TheSettingRoundTrips) {
  platform::MemorySettings settings;
  EXPECT_EQ(ReadConnectionProfile(settings), ConnectionProfile::Described);
  WriteConnectionProfile(settings, ConnectionProfile::Fast);
  EXPECT_EQ(settings.GetInt("CONNECTION", "FAST", 0), 1);
  EXPECT_EQ(ReadConnectionProfile(settings), ConnectionProfile::Fast);
  WriteConnectionProfile(settings, ConnectionProfile::Described);
  EXPECT_EQ(ReadConnectionProfile(settings), ConnectionProfile::Described);
}

}  // namespace
}  // namespace corva::ui
