// Pictures of the setup program's windows and dialogs, drawn with the Qt front end (normally on the
// offscreen platform) in an environment that scripts/screenshots lays out: WINEPREFIX names a
// Wine-style root whose C:\dist holds setup.dat, readme.txt and license.txt and whose
// C:\Program Files\TF4 holds the base package. The program runs start-up as setup does (with
// C:\dist\setup.exe as its own file), then drives the windows the way a user would: the folder
// dialog (cancelled), the readme in the text viewer (closed), the install command with the
// environment dialog (drawn as it opens, then every environment marked, OK), the progress window
// at the moment the retry question shows (the script makes the deletion of one replaced file
// fail), the retry question (answered "Далее") and the final message (OK). Each window is saved
// as a PNG of its client area under a drawn caption bar with its title (the offscreen platform
// draws no frames); the borderless progress window is saved as it is.
//
// Usage: screenshots OUTPUT_FOLDER. Exit status 0 when every picture was written, 1 otherwise
// (a missing picture is named on standard error).
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QLinearGradient>
#include <QListWidget>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>
#include <string>

#include "app/Folders.h"
#include "ui/Startup.h"
#include "platform/AppServices.h"
#include "platform/FaultInjectingFileSystem.h"
#include "ui/Application.h"
#include "ui/InstF1.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtMainWindow.h"
#include "ui/qt/QtProgressWindow.h"

namespace {

using namespace corvina;

QString output_folder;
std::set<std::string> written;

// The client area under a caption bar in the colours of the classic Windows look.
QImage WithCaption(QWidget* window) {
  const QPixmap client = window->grab();
  const QString title = window->windowTitle();
  if (title.isEmpty() || (window->windowFlags() & Qt::FramelessWindowHint)) return client.toImage();
  constexpr int kBorder = 3;
  constexpr int kCaption = 20;
  QImage image(client.width() + 2 * kBorder, client.height() + kCaption + 2 * kBorder, QImage::Format_RGB32);
  image.fill(QColor(0xC0, 0xC0, 0xC0));
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, image.width(), 0);
  gradient.setColorAt(0, QColor(0x00, 0x00, 0x80));
  gradient.setColorAt(1, QColor(0x10, 0x84, 0xD0));
  const QRect bar(kBorder, kBorder, image.width() - 2 * kBorder, kCaption - 1);
  painter.fillRect(bar, gradient);
  QFont font = QApplication::font();
  font.setBold(true);
  font.setPixelSize(12);
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(bar.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter, title);
  painter.drawPixmap(kBorder, kBorder + kCaption, client);
  painter.setPen(QColor(0x80, 0x80, 0x80));
  painter.drawRect(image.rect().adjusted(0, 0, -1, -1));
  return image;
}

void Save(QWidget* window, const char* name) {
  const QString path = output_folder + "/" + name + ".png";
  if (WithCaption(window).save(path)) {
    written.insert(name);
    std::printf("wrote %s\n", path.toUtf8().constData());
  } else {
    std::fprintf(stderr, "screenshots: cannot write %s\n", path.toUtf8().constData());
  }
}

// Lets the event loop run for a while (windows lay out and paint).
void Pump(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// Runs the loop until done() holds or the time is up.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms && !done(); waited += 50) Pump(50);
  return done();
}

QPushButton* ButtonWithText(QWidget* window, const QString& text) {
  for (QPushButton* button : window->findChildren<QPushButton*>())
    if (button->isVisible() && button->text().remove('&') == text) return button;
  return nullptr;
}

// What to do with each modal window as it shows; a window is handled once.
class Director {
public:
  using Handler = std::function<void(QWidget*)>;
  void On(std::function<bool(QWidget*)> which, Handler act) { handlers_.push_back({std::move(which), std::move(act)}); }

  void Start() {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
    timer_.start();
  }

private:
  // Dialogs live on the stack, so a later one may have an earlier one's address: only windows
  // still alive count as seen or handled.
  static bool Contains(const std::vector<QPointer<QWidget>>& windows, QWidget* window) {
    return std::any_of(windows.begin(), windows.end(), [window](const QPointer<QWidget>& w) { return w == window; });
  }

  void Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || !modal->isVisible() || Contains(handled_, modal)) return;
    // Let it paint once before it is drawn into a picture.
    if (!Contains(seen_, modal)) {
      seen_.emplace_back(modal);
      return;
    }
    for (auto& [which, act] : handlers_) {
      if (which(modal)) {
        handled_.emplace_back(modal);
        act(modal);
        return;
      }
    }
  }

  struct Entry {
    std::function<bool(QWidget*)> which;
    Handler act;
  };
  std::vector<Entry> handlers_;
  std::vector<QPointer<QWidget>> seen_;
  std::vector<QPointer<QWidget>> handled_;
  QTimer timer_;
};

std::function<bool(QWidget*)> Named(const char* name) {
  return [name](QWidget* w) { return w->objectName() == QLatin1String(name); };
}
std::function<bool(QWidget*)> Titled(const char* utf8) {
  return [title = QString::fromUtf8(utf8)](QWidget* w) {
    return w->objectName() == QLatin1String("MessageForm") && w->windowTitle() == title;
  };
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER\n");
    return 1;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qt_argc = 1;
  char* qt_argv[] = {argv[0], nullptr};
  QApplication application(qt_argc, qt_argv);
  output_folder = QString::fromLocal8Bit(argv[2 - 1]);
  QDir().mkpath(output_folder);
  try {
    InstallFaultsFromEnvironment();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screenshots: %s\n", e.what());
    return 1;
  }

  SetProgramFile("C:\\dist\\setup.exe");
  auto front_end = std::make_shared<qt::QtFrontEnd>();
  SetAppServices(front_end);
  int status = 0;
  {
    TApplication app(*front_end);
    TInstF1& form = app.CreateMainForm();
    if (front_end->Terminated() || front_end->MainWindow() == nullptr) {
      std::fprintf(stderr, "screenshots: start-up ended the program (is C:\\dist\\setup.dat there?)\n");
      SetAppServices(nullptr);
      return 1;
    }
    form.View().Show();
    form.FormShow();
    QWidget* main_window = front_end->MainWindow()->Window();
    Pump(300);
    Save(main_window, "main-window");

    Director director;
    bool folder_done = false, viewer_done = false, final_done = false;
    director.On(Named("SelectDirDlg"), [&](QWidget* dialog) {
      Save(dialog, "folder-dialog");
      qobject_cast<QDialog*>(dialog)->reject();
      folder_done = true;
    });
    director.On(Named("InstF2"), [&](QWidget* viewer) {
      Save(viewer, "text-viewer");
      qobject_cast<QDialog*>(viewer)->done(mrOk);
      viewer_done = true;
    });
    director.On(Named("InstF4"), [&](QWidget* dialog) {
      // Drawn with the marks start-up and detection gave; then every environment is marked, so
      // that the file whose replacement fails is among those installed.
      Save(dialog, "environment-dialog");
      if (auto* list = dialog->findChild<QListWidget*>("CheckListBox1"))
        for (int i = 0; i < list->count(); ++i) list->item(i)->setCheckState(Qt::Checked);
      if (QPushButton* ok = dialog->findChild<QPushButton*>("Button1"); ok != nullptr && ok->isEnabled()) ok->click();
      else qobject_cast<QDialog*>(dialog)->reject();
    });
    director.On(Titled("Предупреждение"), [&](QWidget* question) {
      if (front_end->ProgressWindow() != nullptr) Save(front_end->ProgressWindow()->Window(), "progress-window");
      Save(question, "retry-question");
      if (QPushButton* ignore = ButtonWithText(question, QString::fromUtf8("Далее"))) ignore->click();
    });
    director.On(Titled("Информация"), [&](QWidget* message) {
      Save(message, "final-message");
      if (QPushButton* ok = ButtonWithText(message, "OK")) ok->click();
      final_done = true;
    });
    // Anything else (an unexpected error) is saved under its caption's kind and answered by Esc.
    director.On([](QWidget* w) { return w->objectName() == QLatin1String("MessageForm"); }, [&](QWidget* other) {
      Save(other, "unexpected-message");
      std::fprintf(stderr, "screenshots: unexpected message \"%s\"\n", other->windowTitle().toUtf8().constData());
      if (auto* dialog = qobject_cast<QDialog*>(other)) dialog->reject();
    });
    director.Start();

    auto click = [&](MainControl id) {
      auto* button = qobject_cast<QPushButton*>(front_end->MainWindow()->Widget(id));
      if (button != nullptr) QTimer::singleShot(0, button, &QPushButton::click);
    };
    click(MainControl::Button1);
    PumpUntil([&] { return folder_done; }, 10000);
    Pump(100);
    click(MainControl::Button2);
    PumpUntil([&] { return viewer_done; }, 10000);
    Pump(100);
    click(MainControl::Button4);
    PumpUntil([&] { return final_done || front_end->Terminated(); }, 120000);
  }
  SetAppServices(nullptr);

  for (const char* name : {"main-window", "folder-dialog", "text-viewer", "environment-dialog", "progress-window",
                           "retry-question", "final-message"}) {
    if (written.count(name) == 0) {
      std::fprintf(stderr, "screenshots: no picture of %s\n", name);
      status = 1;
    }
  }
  return status;
}
