// What the Qt window tests share: a temporary Wine-style root with the program's folder C:\Dist
// (setup.dat, and readme.txt / license.txt when a test wants them), start-up run in-process through
// the application object with the Qt front end as both front end and application services, the
// main window shown as the program shows it; and WhenModal, which acts on the next modal window of
// a kind (the test's QApplication runs the nested loop of that window meanwhile).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "app/Folders.h"
#include "app/SetupDefinition.h"
#include "ui/Startup.h"
#include "platform/AppServices.h"
#include "platform/CodePage.h"
#include "platform/Registry.h"
#include "support/WineRoot.h"
#include "ui/Application.h"
#include "ui/InstF1.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtMainWindow.h"
#include "ui/qt/QtText.h"

namespace corvina::qt::test {

// A 1251 text of the program as Qt shows it.
inline QString Ru(const char* utf8) { return QString::fromUtf8(utf8); }

struct ModalWatch {
  bool seen = false;
  bool left_open = false;  // the action did not close it, so the watch did
  QString object_name;
  QPointer<QTimer> timer;
  // Stops watching (a watch for a window that did not come must not act on a later one).
  void Cancel() {
    if (timer) timer->deleteLater();
    timer = nullptr;
  }
};

// Polls (every 10 ms, at most 5 s) for a visible modal window that `which` accepts, runs `act` on
// it once, and closes it afterwards if `act` left it open, so a test never hangs on a dialog. A
// watch for a window that may not come is cancelled before the test goes on.
inline std::shared_ptr<ModalWatch> WhenModal(std::function<bool(QWidget*)> which, std::function<void(QWidget*)> act) {
  auto watch = std::make_shared<ModalWatch>();
  auto* timer = new QTimer(QApplication::instance());
  watch->timer = timer;
  auto polls = std::make_shared<int>(0);
  timer->setInterval(10);
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || !which(modal)) {
      if (++*polls >= 500) {
        timer->stop();
        timer->deleteLater();
      }
      return;
    }
    timer->stop();
    timer->deleteLater();
    watch->seen = true;
    watch->object_name = modal->objectName();
    act(modal);
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog != nullptr && dialog->isVisible()) {
      watch->left_open = true;
      dialog->done(QDialog::Rejected);
    }
  });
  timer->start();
  return watch;
}

inline std::function<bool(QWidget*)> Named(const char* object_name) {
  return [name = QString::fromLatin1(object_name)](QWidget* widget) { return widget->objectName() == name; };
}

class QtSetupTest : public ::testing::Test {
protected:
  void SetUp() override {
    root_ = std::make_unique<testing::WineRoot>();
    ForgetRegistryCache();
    Folder("Dist");
    Write("Dist/setup.dat", "x");
  }
  void TearDown() override {
    application_.reset();
    SetAppServices(nullptr);
    front_end_.reset();
    ExcludedCodes.reset();
    SetProgramFile("");
    SetupOptions = TSetupOptions();
    root_.reset();
  }

  std::string Host(const std::string& relative) const { return root_->DriveC() + "/" + relative; }
  void Folder(const std::string& relative) {
    const std::string host = Host(relative);
    for (size_t at = host.find('/', 1); at != std::string::npos; at = host.find('/', at + 1))
      mkdir(host.substr(0, at).c_str(), 0777);
    mkdir(host.c_str(), 0777);
  }
  void Write(const std::string& relative, const std::string& content) { testing::WriteHostFile(Host(relative), content); }

  // Start-up as the program runs it, then the main window shown; the loop is the test's.
  TInstF1& Start() {
    SetProgramFile("C:\\Dist\\setup.exe");
    front_end_ = std::make_shared<QtFrontEnd>();
    SetAppServices(front_end_);
    application_ = std::make_unique<TApplication>(*front_end_);
    TInstF1& form = application_->CreateMainForm();
    form.View().Show();
    form.FormShow();
    return form;
  }
  QtMainWindowView& Main() { return *front_end_->MainWindow(); }
  template <typename W>
  W* MainWidget(MainControl id) {
    return qobject_cast<W*>(Main().Widget(id));
  }

  std::unique_ptr<testing::WineRoot> root_;
  std::shared_ptr<QtFrontEnd> front_end_;
  std::unique_ptr<TApplication> application_;
};

}  // namespace corvina::qt::test
