// CAdmComSetup: the user fixes the serial port instead of letting the engine search for it.
// The baud list is there but hidden and disabled, so a choice is always at 115200 unless the
// dialog is given another baud text.
#pragma once

#include <string>
#include <vector>

#include <QDialog>

#include "engine/front_end.h"
#include "ui_common/port_list.h"

class QCheckBox;
class QComboBox;

namespace corva::ui {

class PortSetupDialog final : public QDialog {
  Q_OBJECT

 public:
  static constexpr size_t kMaxPorts = kMaxListedPorts;

  // `current` selects the port and baud shown first (empty: the first port and "115200").
  PortSetupDialog(const std::vector<std::string>& ports, const PortChoice& current, QWidget* parent);
  // The choice when the dialog was accepted.
  PortChoice Choice() const { return choice_; }
  QComboBox* portList() const { return ports_; }
  QComboBox* baudList() const { return bauds_; }
  // The connection profile setting (CONNECTION/FAST): checked for the fast profile.
  QCheckBox* fastProfile() const { return fast_; }

  void accept() override;

 private:
  QComboBox* ports_;
  QComboBox* bauds_;
  std::vector<std::string> listed_;
  QCheckBox* fast_;
  PortChoice choice_;
};

}  // namespace corva::ui
