/*
 * Shows the setup program's windows and dialogs as printed lines and reads the answers line by
 * line. Each Create*View returns a view that prints its window, and every question goes through
 * Choose, which reads answers through ReadLine until one matches. Once ReadLine sees the input end
 * it sets input_ended_, and from then on each Choose returns its caller's ending choice without
 * reading. Run drives the main window: while its timer is enabled it waits for it and calls
 * Timer1Timer, and otherwise it asks for a main-window command. CreateMainWindowView must come
 * before Run, whose main_form_ and main_view_ pointers it sets.
 */
#include "ui/console/ConsoleFrontEnd.h"

#include <algorithm>
#include <thread>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/Strings.h"
#include "ui/InstF1.h"
#include "ui/InstF2.h"
#include "ui/InstF3.h"
#include "ui/InstF4.h"
#include "ui/ViewStates.h"

namespace corvina {

namespace {

// Source literals are UTF-8; the rest of the program works in ANSI text, which Print converts back
// to UTF-8 on output.
std::string Ru(const char* utf8) { return Utf8ToAnsi(utf8); }

std::string ButtonText(MsgDlgBtn button) {
  switch (button) {
    case MsgDlgBtn::mbYes: return Ru("Да");
    case MsgDlgBtn::mbNo: return Ru("Нет");
    case MsgDlgBtn::mbOK: return "OK";
    case MsgDlgBtn::mbCancel: return Ru("Отмена");
    case MsgDlgBtn::mbAbort: return Ru("Прервать");
    case MsgDlgBtn::mbRetry: return Ru("Повтор");
    case MsgDlgBtn::mbIgnore: return Ru("Далее");
    case MsgDlgBtn::mbAll: return Ru("Все");
  }
  // A value outside the listed buttons gets "?" as its label.
  return "?";
}

std::string CaptionOf(MsgDlgType type) {
  switch (type) {
    case MsgDlgType::mtWarning: return Ru("Предупреждение");
    case MsgDlgType::mtError: return Ru("Ошибка");
    case MsgDlgType::mtInformation: return Ru("Информация");
    case MsgDlgType::mtConfirmation: return Ru("Подтверждение");
    case MsgDlgType::mtCustom: break;
  }
  // mtCustom, or any unlisted type, prints an empty caption line.
  return "";
}

// A timer that remembers when it was last enabled, so the loop knows when it is due.
class ConsoleTimer : public ITimerView {
public:
  explicit ConsoleTimer(int32_t interval) : interval_(interval) {}
  bool Enabled() const override { return enabled_; }
  void SetEnabled(bool enabled) override {
    // started_ resets only when a disabled timer is enabled, so enabling it again does not push
    // back its due time; enabled at t with interval 200 it is due at t+200 ms.
    if (enabled && !enabled_) started_ = std::chrono::steady_clock::now();
    enabled_ = enabled;
  }
  int32_t Interval() const override { return interval_; }
  std::chrono::steady_clock::time_point Due() const { return started_ + std::chrono::milliseconds(interval_); }

private:
  bool enabled_ = false;
  int32_t interval_;
  std::chrono::steady_clock::time_point started_;
};

class ConsoleTextViewerView : public TTextViewerState {
public:
  explicit ConsoleTextViewerView(ConsoleFrontEnd& console) : console_(console) {}
  int32_t ShowModal() override {
    console_.PrintLine("");
    console_.PrintLine("=== " + caption_ + " ===");
    for (const std::string& line : lines_) console_.PrintLine(line);
    console_.PrintLine("===");
    // Nothing needs an answer, so it ends at once with mrOk.
    return mrOk;
  }

private:
  ConsoleFrontEnd& console_;
};

class ConsoleProgressWindowView : public TProgressWindowState {
public:
  explicit ConsoleProgressWindowView(ConsoleFrontEnd& console) : console_(console) {}
  int32_t ShowModal() override {
    visible_ = true;
    console_.PrintLine(label1_.Caption());
    // It returns without waiting; the caller goes on and reports through SetProgress.
    return mrNone;
  }
  void SetProgressMax(int32_t maximum) override { maximum_ = maximum; }
  // The bar's position as a share of its maximum (volumes and shortcuts count in their own units),
  // one line each time the whole percentage changes.
  void SetProgress(int32_t position) override {
    progress_ = position;
    // The 64-bit product keeps position*100 from overflowing. With maximum 250 and position 125:
    // 12500/250 = 50, so "50%"; a position past the maximum gives 100. With no positive maximum
    // the position is printed as it is. Since shown_percent_ starts at 0, a first 0% prints
    // nothing.
    const int64_t percent = maximum_ > 0 ? std::min<int64_t>(int64_t{position} * 100 / maximum_, 100) : position;
    if (percent == shown_percent_) return;
    shown_percent_ = percent;
    console_.PrintLine(IntToStr(percent) + "%");
  }

private:
  ConsoleFrontEnd& console_;
  int32_t maximum_ = 100;
  int64_t shown_percent_ = 0;
};

class ConsoleEnvironmentDialogView : public TEnvironmentDialogState {
public:
  ConsoleEnvironmentDialogView(ConsoleFrontEnd& console, TInstF4& form) : console_(console), form_(form) {}

  // The header and the marked list; a number toggles its item, then OK or Cancel ends the dialog.
  int32_t ShowModal() override {
    visible_ = true;
    // The form fills the check list and button states before the first listing.
    form_.FormShow();
    const std::string ok = button1_.Caption();
    const std::string cancel = button2_.Caption();
    for (;;) {
      console_.PrintLine("");
      console_.PrintLine("=== " + caption_ + " ===");
      for (const std::string& line : SplitHeader(static_text1_.Caption())) console_.PrintLine(line);
      std::vector<std::string> choices;
      for (int32_t i = 0; i < check_list_.Count(); ++i)
        choices.push_back((check_list_.Checked(i) ? "[x] " : "[ ] ") + check_list_.Item(i));
      // OK is always listed, so the numbers of Cancel and of the items do not depend on its state.
      choices.push_back(button1_.Enabled() ? ok : ok + Ru(" (недоступно)"));
      choices.push_back(cancel);
      const size_t count = static_cast<size_t>(check_list_.Count());
      // The ending choice count+1 is Cancel, so ended input cancels and never stays in the
      // disabled-OK loop.
      const size_t chosen = console_.Choose(choices, count + 1);
      if (chosen < count) {
        // The toggle goes through the form so that its rules, such as enabling OK, run before the
        // list is printed again.
        form_.ToggleByUser(static_cast<int32_t>(chosen));
        continue;
      }
      if (chosen == count && !button1_.Enabled()) {
        console_.PrintLine(Ru("Кнопка OK недоступна: отметьте хотя бы одну среду."));
        continue;
      }
      visible_ = false;
      return chosen == count ? mrOk : mrCancel;
    }
  }

private:
  // The header's lines without the blank lines and indentation that only shape the window.
  static std::vector<std::string> SplitHeader(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    // The appended line feed ends the last line; e.g. "\r\n  Setup\r\n\r\n" gives just {"Setup"}.
    for (char c : text + "\n") {
      if (c == '\r' || c == '\n') {
        if (!Trim(line).empty()) lines.push_back(Trim(line));
        line.clear();
      } else {
        line += c;
      }
    }
    return lines;
  }

  ConsoleFrontEnd& console_;
  TInstF4& form_;
};

}  // namespace

class ConsoleMainWindowView : public TMainWindowState {
public:
  int32_t ShowModal() override {
    Show();
    return mrNone;
  }
  ITimerView& Timer1() override { return timer_; }
  ConsoleTimer& Timer() { return timer_; }
  bool Shown() const { return visible_; }

private:
  // The main window's timer, in milliseconds; Run waits on it while it is enabled.
  ConsoleTimer timer_{200};
};

std::unique_ptr<IMainWindowView> ConsoleFrontEnd::CreateMainWindowView(TInstF1& form) {
  auto view = std::make_unique<ConsoleMainWindowView>();
  // The returned view is owned by the caller; main_view_ only points at it for Run and
  // MainWindowCommand.
  main_form_ = &form;
  main_view_ = view.get();
  return view;
}

std::unique_ptr<ITextViewerView> ConsoleFrontEnd::CreateTextViewerView(TInstF2&) {
  return std::make_unique<ConsoleTextViewerView>(*this);
}

std::unique_ptr<IProgressWindowView> ConsoleFrontEnd::CreateProgressWindowView(TInstF3&) {
  return std::make_unique<ConsoleProgressWindowView>(*this);
}

std::unique_ptr<IEnvironmentDialogView> ConsoleFrontEnd::CreateEnvironmentDialogView(TInstF4& form) {
  return std::make_unique<ConsoleEnvironmentDialogView>(*this, form);
}

void ConsoleFrontEnd::Print(const std::string& text) {
  std::string plain;
  for (size_t i = 0; i < text.size(); ++i) {
    // "a\r\nb\rc" prints as "a\nb\nc": CR LF counts as one break. The flush makes each prompt show
    // before the read that waits for its answer.
    if (text[i] == '\r') {
      plain += '\n';
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      plain += text[i];
    }
  }
  out_ << AnsiToUtf8(plain);
  out_.flush();
}

bool ConsoleFrontEnd::ReadLine(std::string& line) {
  line.clear();
  if (input_ended_) return false;
  std::string raw;
  if (!std::getline(in_, raw)) {
    input_ended_ = true;
    // Output after the last prompt starts on a line of its own.
    Print("\n");
    return false;
  }
  // The echo is the raw UTF-8 line, written before conversion.
  if (echo_input_) out_ << raw << "\n";
  line = Trim(Utf8ToAnsi(raw));
  return true;
}

size_t ConsoleFrontEnd::Choose(const std::vector<std::string>& choices, size_t ending_choice) {
  std::vector<int32_t> numbers;
  // Choices are numbered 1 to n in order.
  for (size_t i = 0; i < choices.size(); ++i) numbers.push_back(static_cast<int32_t>(i + 1));
  return Choose(choices, numbers, ending_choice);
}

size_t ConsoleFrontEnd::Choose(const std::vector<std::string>& choices, const std::vector<int32_t>& numbers,
                               size_t ending_choice) {
  // numbers must hold an entry for each choice.
  for (size_t i = 0; i < choices.size(); ++i) PrintLine("  " + IntToStr(numbers[i]) + ". " + choices[i]);
  for (;;) {
    Print("> ");
    std::string answer;
    if (!ReadLine(answer)) return ending_choice;
    int32_t number = 0;
    // A number is matched first, so a choice whose text is a number is taken by its position
    // number.
    if (TryStrToInt(answer, number))
      for (size_t i = 0; i < choices.size(); ++i)
        if (numbers[i] == number) return i;
    for (size_t i = 0; i < choices.size(); ++i) {
      // "[x] name" items answer to their name too.
      std::string text = choices[i];
      // "[x] Tools" also answers to "Tools": the four-character mark is cut off.
      if (text.size() > 4 && text[0] == '[' && text[2] == ']') text = text.substr(4);
      if (AnsiSameText(answer, text)) return i;
    }
    // The loop ends only on a match or on the end of the input.
    PrintLine(Ru("Введите номер или текст одного из вариантов."));
  }
}

int32_t ConsoleFrontEnd::MessageDlg(const std::string& text, MsgDlgType type, const std::vector<MsgDlgBtn>& buttons) {
  // With no buttons given, OK alone is offered.
  std::vector<MsgDlgBtn> shown = buttons.empty() ? std::vector<MsgDlgBtn>{MsgDlgBtn::mbOK} : buttons;
  auto has = [&](MsgDlgBtn b) {
    for (MsgDlgBtn s : shown)
      if (s == b) return true;
    return false;
  };
  // The answer taken when no more input can come.
  MsgDlgBtn ending = shown.front();
  // Yes ends the question only when the Exit command came from ended input; otherwise the order is
  // Ignore, Cancel, No, OK, falling back on the first button. E.g. {Yes, No} ends with No, and
  // {Abort, Retry} with Abort.
  if (closing_at_end_ && has(MsgDlgBtn::mbYes)) ending = MsgDlgBtn::mbYes;
  else if (has(MsgDlgBtn::mbIgnore)) ending = MsgDlgBtn::mbIgnore;
  else if (has(MsgDlgBtn::mbCancel)) ending = MsgDlgBtn::mbCancel;
  else if (has(MsgDlgBtn::mbNo)) ending = MsgDlgBtn::mbNo;
  else if (has(MsgDlgBtn::mbOK)) ending = MsgDlgBtn::mbOK;

  PrintLine("");
  PrintLine(CaptionOf(type));
  PrintLine(text);
  std::vector<std::string> choices;
  size_t ending_index = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    choices.push_back(ButtonText(shown[i]));
    if (shown[i] == ending) ending_index = i;
  }
  return ModalResultOf(shown[Choose(choices, ending_index)]);
}

int32_t ConsoleFrontEnd::MessageBox(const std::string& text, const std::string& caption, uint32_t style) {
  std::vector<std::pair<std::string, int32_t>> buttons;
  // The low four bits choose the button set; any other value gives OK alone.
  switch (style & 0x0F) {
    case MB_OKCANCEL: buttons = {{"OK", IDOK}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNOCANCEL: buttons = {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}}; break;
    case MB_YESNO: buttons = {{"Yes", IDYES}, {"No", IDNO}}; break;
    default: buttons = {{"OK", IDOK}}; break;
  }
  PrintLine("");
  PrintLine(caption);
  PrintLine(text);
  std::vector<std::string> choices;
  for (const auto& b : buttons) choices.push_back(b.first);
  // The ending answer: Cancel, else No, else OK - always the last button offered.
  return buttons[Choose(choices, buttons.size() - 1)].second;
}

bool ConsoleFrontEnd::SelectDirectory(std::string& folder, bool create_new_folder) {
  IFileSystem& fs = FileSystem();
  for (;;) {
    PrintLine("");
    PrintLine(Ru("Выбор каталога"));
    PrintLine(Ru("Имя каталога: ") + folder);
    PrintLine(Ru("Введите имя каталога (пустая строка - оставить это имя, \"Отмена\" - отказаться):"));
    Print("> ");
    std::string answer;
    // Ended input or the answer "Отмена" in any case gives up and leaves folder unchanged.
    if (!ReadLine(answer) || AnsiSameText(answer, Ru("Отмена"))) return false;
    // An empty answer keeps the current name; if that is empty too, the question is asked again.
    const std::string chosen = answer.empty() ? folder : answer;
    if (chosen.empty()) continue;
    if (!fs.DirectoryExists(chosen) &&
        MessageDlg(Ru("Указанный каталог не существует. Создать его?"), MsgDlgType::mtConfirmation,
                   {MsgDlgBtn::mbYes, MsgDlgBtn::mbNo}) != mrYes) {
      // After the input has ended, it returns at once instead of printing the question again.
      if (input_ended_) return false;
      continue;
    }
    // A missing folder is created only when create_new_folder is set; otherwise the confirmed name
    // is returned without creating it.
    if (create_new_folder && !fs.DirectoryExists(chosen) && !ForceDirectories(chosen)) {
      MessageDlg(Ru("Указанный каталог нельзя создать"), MsgDlgType::mtError, {MsgDlgBtn::mbOK});
      if (input_ended_) return false;
      continue;
    }
    folder = chosen;
    return true;
  }
}

// The filter is not used. An empty answer keeps the given name, and the result is false when no
// name remains.
bool ConsoleFrontEnd::OpenFileDialog(const std::string& title, const std::string&, std::string& file_name) {
  PrintLine("");
  PrintLine(title);
  PrintLine(Ru("Имя файла: ") + file_name);
  Print("> ");
  std::string answer;
  if (!ReadLine(answer) || AnsiSameText(answer, Ru("Отмена"))) return false;
  if (!answer.empty()) file_name = answer;
  return !file_name.empty();
}

void ConsoleFrontEnd::MainWindowCommand() {
  TInstF1& form = *main_form_;
  auto caption = [&](MainControl id) { return form.Control(id).Caption(); };
  PrintLine("");
  PrintLine("=== " + main_view_->Caption() + " ===");
  for (MainControl id : {MainControl::Label1, MainControl::Label3, MainControl::Label4, MainControl::Label6})
    if (!caption(id).empty()) PrintLine(caption(id));
  PrintLine(caption(MainControl::Label5) + " " + caption(MainControl::Edit1));

  // The visible buttons, each under a number of its own that a hidden button does not shift:
  // 1 Browse, 2 description, 3 licence, 4 Install, 5 Exit.
  std::vector<MainControl> commands;
  std::vector<std::string> choices;
  std::vector<int32_t> numbers;
  int32_t number = 0;
  // A number follows the button's place, not the visible count: with Button2 hidden, Browse is 1,
  // licence 3, Install 4, Exit 5.
  for (MainControl button : {MainControl::Button1, MainControl::Button2, MainControl::Button3,
                             MainControl::Button4, MainControl::Button5}) {
    ++number;
    if (!form.Control(button).Visible()) continue;
    commands.push_back(button);
    choices.push_back(caption(button));
    numbers.push_back(number);
  }
  // The last visible button is the ending choice unless Exit is shown.
  size_t exit_index = choices.size() - 1;
  for (size_t i = 0; i < commands.size(); ++i)
    if (commands[i] == MainControl::Button5) exit_index = i;

  const size_t chosen = Choose(choices, numbers, exit_index);
  // Set before the click, so the close question asked from Button5Click takes Yes as its ending
  // answer.
  if (input_ended_) closing_at_end_ = true;
  switch (commands[chosen]) {
    case MainControl::Button1: form.Button1Click(); break;
    case MainControl::Button2: form.Button2Click(1); break;
    case MainControl::Button3: form.Button3Click(); break;
    case MainControl::Button4: form.Button4Click(); break;
    default: form.Button5Click(); break;
  }
}

int ConsoleFrontEnd::Run() {
  while (!Terminated()) {
    // The loop also stops once the main view is hidden or was never created.
    if (main_view_ == nullptr || !main_view_->Shown()) break;
    ConsoleTimer& timer = main_view_->Timer();
    if (timer.Enabled()) {
      // Nothing is read while the timer runs; the loop waits until it is due, then calls the
      // handler only if the timer is still enabled.
      std::this_thread::sleep_until(timer.Due());
      if (timer.Enabled()) main_form_->Timer1Timer();
      continue;
    }
    MainWindowCommand();
  }
  // The exit status comes from the base front end once the loop stops.
  return ExitStatus();
}

}  // namespace corvina
