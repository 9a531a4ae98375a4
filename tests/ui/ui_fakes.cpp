#include "ui_fakes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTest>

namespace corva::ui::test {

std::vector<Request> FakeEngineLink::Of(uint32_t message) const {
  std::vector<Request> out;
  for (const Request& request : posted) {
    if (request.message == message) out.push_back(request);
  }
  return out;
}

BoxId RecordingDesktop::ShowBox(QWidget*, const BoxSpec& box, std::function<void(bool)> done) {
  boxes.push_back(box);
  if (!openBoxes.empty()) ++stackedBoxes;
  if (!done) done = [](bool) {};
  const BoxId id = ++lastBox;
  openBoxes.push_back({id, box.yesNo, std::move(done)});
  if (autoAnswer && !(box.yesNo && holdQuestions)) {
    QMetaObject::invokeMethod(qApp, [this, id, yes = *autoAnswer] {
      for (auto it = openBoxes.begin(); it != openBoxes.end(); ++it) {
        if (it->id != id) continue;
        auto answered = std::move(it->done);
        openBoxes.erase(it);
        answered(yes);
        return;
      }
    }, Qt::QueuedConnection);
  }
  return id;
}

void RecordingDesktop::CloseBox(BoxId id) {
  for (auto it = openBoxes.begin(); it != openBoxes.end(); ++it) {
    if (it->id != id) continue;
    openBoxes.erase(it);
    ++closedBoxes;
    return;
  }
}

void RecordingDesktop::Answer(bool yes) {
  if (openBoxes.empty()) return;
  auto done = std::move(openBoxes.front().done);
  openBoxes.pop_front();
  done(yes);
}

void RecordingDesktop::ChooseFile(QWidget*, const QString& folder, std::function<void(std::optional<QString>)> done) {
  fileFolders.push_back(folder);
  QMetaObject::invokeMethod(qApp, [done, answer = fileAnswer] { done(answer); }, Qt::QueuedConnection);
}

void RecordingDesktop::ChoosePort(QWidget*, const std::vector<std::string>& ports,
                                  std::function<void(std::optional<PortChoice>)> done) {
  portLists.push_back(ports);
  QMetaObject::invokeMethod(qApp, [done, answer = portAnswer] { done(answer); }, Qt::QueuedConnection);
}

bool WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > timeoutMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::qWait(5);
  }
  return true;
}

DockReport MeridoxReport() {
  DockReport r;
  r.port = "/tmp/corvadock-demo.x/ports/corvadock";
  r.baud = 115200;
  r.model = "MERIDOX";
  r.stackNumber = 300;
  r.softwareVersion = "1.0.20";
  r.moduleVersion = "2.0.9";
  r.plan = {ImagePlan{RM5200_ROM_TYPE, PlanAction::Write, "2.0.9", "2.0.11", 0},
            ImagePlan{BOOT_ROM_TYPE, PlanAction::Write, "3.0.0", "4.0.0", 0},
            ImagePlan{APP_ROM_TYPE, PlanAction::Write, "1.0.20", "1.0.27", 0}};
  return r;
}

}  // namespace corva::ui::test
