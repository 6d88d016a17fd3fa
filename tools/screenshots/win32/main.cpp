// Pictures of setup.exe's windows and dialogs as Windows draws them (under Wine and a virtual
// display in scripts/screenshots). The environment is the one scripts/screenshots lays out: the
// Wine prefix's C:\dist holds setup.dat, readme.txt and license.txt and C:\Program Files\TF4 the
// base package. The program runs start-up as setup.exe does (with C:\dist\setup.exe as its own
// file), then drives the windows as a user would: the close question (answered "Нет"), the folder
// browser (cancelled), the readme in the text viewer (closed), the install command with an empty
// folder field (the error message), then the install command with the environment dialog (every
// environment marked, OK), the progress window at the moment the retry question shows (the script
// makes the deletion of one replaced file fail), the retry question ("Далее") and the final
// message (OK). Before the installation it also shows what the reader may ask: its English
// message boxes (the overwrite question, an error), the disk request and the file-open dialog. Each window is saved with its frame as a BMP picture of the screen.
//
// Usage: screenshots OUTPUT_FOLDER. Exit status 0 when every picture was written, 1 otherwise (a
// missing picture is named on standard error).
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/Folders.h"
#include "ui/Startup.h"
#include "platform/AppServices.h"
#include "platform/FaultInjectingFileSystem.h"
#include "ui/Application.h"
#include "ui/InstF1.h"
#include "ui/win32/Win32FrontEnd.h"
#include "ui/win32/Win32Windows.h"
#include "zip/UnZipper.h"

namespace {

using namespace corvina;
using namespace corvina::win32ui;

std::string output_folder;
std::set<std::string> written;

// Writes the screen's pixels under the window's frame as a 24-bit BMP file.
bool WriteWindowPicture(HWND window, const std::string& path) {
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
  // What the windows drew reaches the screen when the thread next waits for messages (under Wine
  // the window surfaces are flushed then), so it waits a moment before it reads the screen.
  GdiFlush();
  for (int i = 0; i < 4; ++i) MsgWaitForMultipleObjectsEx(0, nullptr, 50, QS_ALLINPUT, 0);
  RECT r{};
  GetWindowRect(window, &r);
  const int width = r.right - r.left;
  const int height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP bitmap = CreateCompatibleBitmap(screen, width, height);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  SelectObject(memory, old);
  BITMAPINFOHEADER header{};
  header.biSize = sizeof header;
  header.biWidth = width;
  header.biHeight = height;
  header.biPlanes = 1;
  header.biBitCount = 24;
  header.biCompression = BI_RGB;
  const int stride = (width * 3 + 3) & ~3;
  std::vector<unsigned char> pixels(static_cast<size_t>(stride) * height);
  GetDIBits(memory, bitmap, 0, static_cast<UINT>(height), pixels.data(), reinterpret_cast<BITMAPINFO*>(&header),
            DIB_RGB_COLORS);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);

  BITMAPFILEHEADER file{};
  file.bfType = 0x4D42;
  file.bfOffBits = sizeof file + sizeof header;
  file.bfSize = file.bfOffBits + static_cast<DWORD>(pixels.size());
  FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return false;
  const bool ok = std::fwrite(&file, sizeof file, 1, out) == 1 && std::fwrite(&header, sizeof header, 1, out) == 1 &&
                  std::fwrite(pixels.data(), 1, pixels.size(), out) == pixels.size();
  return std::fclose(out) == 0 && ok;
}

void Save(HWND window, const char* name) {
  const std::string path = output_folder + "\\" + name + ".bmp";
  if (window != nullptr && WriteWindowPicture(window, path)) {
    written.insert(name);
    std::printf("wrote %s\n", path.c_str());
  } else {
    std::fprintf(stderr, "screenshots: cannot write %s\n", path.c_str());
  }
}

std::wstring TextOf(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return text;
}

// The visible button of a window whose text is given (UTF-8).
HWND ButtonWithText(HWND window, const char* utf8) {
  const std::wstring wanted = WideUtf8(utf8);
  for (HWND child = GetWindow(window, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT))
    if (IsWindowVisible(child) && TextOf(child) == wanted) return child;
  return nullptr;
}

// What to do with each window as it comes up; a window is handled once, after it had a poll's
// time to paint.
class Director {
public:
  using Which = std::function<bool(HWND)>;
  using Act = std::function<void(HWND)>;
  void On(Which which, Act act) { handlers_.push_back({std::move(which), std::move(act)}); }
  void Start() {
    self_ = this;
    timer_ = SetTimer(nullptr, 0, 100, [](HWND, UINT, UINT_PTR, DWORD) { self_->Poll(); });
  }
  void Stop() { KillTimer(nullptr, timer_); }
  // Forgets the windows handled so far (a dialog's handle may be used again by a later one).
  void Forget() { handled_.clear(); }

private:
  void Poll() {
    HWND window = ActiveWindowOfThread();
    if (window == nullptr || handled_.count(window) != 0) return;
    if (seen_ != window) {
      seen_ = window;
      return;
    }
    for (auto& [which, act] : handlers_) {
      if (which(window)) {
        handled_.insert(window);
        seen_ = nullptr;
        act(window);
        return;
      }
    }
  }

  struct Entry {
    Which which;
    Act act;
  };
  static inline Director* self_ = nullptr;
  std::vector<Entry> handlers_;
  std::set<HWND> handled_;
  HWND seen_ = nullptr;
  UINT_PTR timer_ = 0;
};

Director::Which Named(const char* name) {
  return [name](HWND w) { return Form::Of(w) != nullptr && Form::Of(w)->Name() == name; };
}
Director::Which Titled(const char* utf8) {
  return [title = WideUtf8(utf8)](HWND w) { return TextOf(w) == title; };
}

void Click(HWND button) {
  if (button != nullptr) PostMessageW(button, BM_CLICK, 0, 0);
}

// Lets the message loop run for a while, or until done() holds.
bool PumpUntil(Win32FrontEnd& front_end, const std::function<bool()>& done, int timeout_ms) {
  for (int waited = 0; waited < timeout_ms && !done(); waited += 20) {
    front_end.ProcessMessages();
    Sleep(20);
  }
  return done();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: screenshots OUTPUT_FOLDER\n");
    return 1;
  }
  output_folder = argv[1];
  try {
    InstallFaultsFromEnvironment();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "screenshots: %s\n", e.what());
    return 1;
  }
  SetProgramFile("C:\\dist\\setup.exe");
  auto front_end = std::make_shared<Win32FrontEnd>();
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
    Win32MainWindowView& main = *front_end->MainWindow();
    PumpUntil(*front_end, [] { return false; }, 600);
    Save(main.Handle(), "main-window");

    Director director;
    bool close_done = false, folder_done = false, viewer_done = false, error_done = false, final_done = false;
    bool reader_done = false;
    director.On(Titled("Подтверждение"), [&](HWND question) {
      if (!close_done) {
        Save(question, "close-question");
        Click(ButtonWithText(question, "Нет"));
        close_done = true;
      } else {
        Save(question, "disk-request");
        Click(ButtonWithText(question, "Отмена"));
      }
    });
    // The reader's own boxes are the system's message box with English texts; the file-open
    // dialog is the common one. Each is answered through the dialog's command.
    director.On(Titled(SFileExistsCaption), [&](HWND box) {
      Save(box, "reader-replace-question");
      PostMessageW(box, WM_COMMAND, IDNO, 0);
    });
    director.On(Titled(SZipErrorCaption), [&](HWND box) {
      Save(box, "reader-error");
      PostMessageW(box, WM_COMMAND, IDOK, 0);
    });
    director.On(Titled(SOpenZipTitle), [&](HWND dialog) {
      Save(dialog, "file-open-dialog");
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      reader_done = true;
    });
    director.On(Titled("Выбор каталога"), [&](HWND dialog) {
      Save(dialog, "folder-dialog");
      PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
      folder_done = true;
    });
    director.On(Named("InstF2"), [&](HWND viewer) {
      Save(viewer, "text-viewer");
      Click(front_end->TextViewer()->OkButton());
      viewer_done = true;
    });
    director.On(Titled("Ошибка"), [&](HWND message) {
      Save(message, "error-message");
      Click(ButtonWithText(message, "OK"));
      error_done = true;
    });
    director.On(Named("InstF4"), [&](HWND dialog) {
      // Drawn with the marks start-up and detection gave; then every environment is marked, so
      // that the file whose replacement fails is among those installed.
      Save(dialog, "environment-dialog");
      Win32EnvironmentDialogView& view = *front_end->EnvironmentDialog();
      for (int i = 0; i < view.CheckListBox1().Count(); ++i) view.CheckListBox1().SetChecked(i, true);
      Click(view.OkButton());
    });
    director.On(Titled("Предупреждение"), [&](HWND question) {
      if (front_end->ProgressWindow() != nullptr) Save(front_end->ProgressWindow()->Handle(), "progress-window");
      Save(question, "retry-question");
      Click(ButtonWithText(question, "Далее"));
    });
    director.On(Titled("Информация"), [&](HWND message) {
      Save(message, "final-message");
      Click(ButtonWithText(message, "OK"));
      final_done = true;
    });
    director.Start();

    PostMessageW(main.Handle(), WM_CLOSE, 0, 0);
    PumpUntil(*front_end, [&] { return close_done; }, 10000);
    director.Forget();
    Click(main.ControlHandle(MainControl::Button2));
    PumpUntil(*front_end, [&] { return viewer_done; }, 10000);
    director.Forget();
    Click(main.ControlHandle(MainControl::Button1));
    PumpUntil(*front_end, [&] { return folder_done; }, 20000);
    director.Forget();
    const std::string folder = form.Control(MainControl::Edit1).Caption();
    form.Control(MainControl::Edit1).SetCaption("");
    Click(main.ControlHandle(MainControl::Button4));
    PumpUntil(*front_end, [&] { return error_done; }, 10000);
    director.Forget();
    // What the reader asks while it reads an archive, over the main window.
    front_end->MessageBox(std::string(SReplaceQuestion) + "Corvina\\readme.txt?", SFileExistsCaption, MB_YESNO);
    director.Forget();
    front_end->MessageBox(SUnknownMethod, SZipErrorCaption, MB_OK);
    director.Forget();
    front_end->MessageDlg("Please insert disk 2 of the multi-disk set.", MsgDlgType::mtConfirmation,
                          {MsgDlgBtn::mbOK, MsgDlgBtn::mbCancel});
    director.Forget();
    std::string archive = "C:\\dist\\";
    front_end->OpenFileDialog(SOpenZipTitle, SOpenZipFilter, archive);
    director.Forget();
    form.Control(MainControl::Edit1).SetCaption(folder);
    Click(main.ControlHandle(MainControl::Button4));
    PumpUntil(*front_end, [&] { return final_done || front_end->Terminated(); }, 120000);
    director.Stop();
  }
  SetAppServices(nullptr);

  for (const char* name : {"main-window", "close-question", "folder-dialog", "text-viewer", "error-message",
                           "reader-replace-question", "reader-error", "disk-request", "file-open-dialog",
                           "environment-dialog", "progress-window", "retry-question", "final-message"}) {
    if (written.count(name) == 0) {
      std::fprintf(stderr, "screenshots: no picture of %s\n", name);
      status = 1;
    }
  }
  return status;
}
