// The main window's install command, check by check in order, with a view double and an
// application-services double in a temporary Wine-style root: the base-package message (also for a
// folder that does not exist, and for a folder whose name holds the macro), creation and write
// failures provoked through the fault-injecting file system, the write-test file, detection with
// and without the dialog, ExcludeDir entries, cancelling and giving the command again; then the
// window's other handlers (AutoRun's timer, F1, the close question, Browse).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/Folders.h"
#include "app/SetupDefinition.h"
#include "platform/CodePage.h"
#include "platform/FaultInjectingFileSystem.h"
#include "support/UiDoubles.h"
#include "support/WineRoot.h"
#include "ui/Application.h"

namespace corvina {
namespace {

using Codes = std::vector<std::string>;

// A progress-window double. Instead of showing anything, it counts its showings and records
// whether the main window was disabled at that moment. A show count above zero proves the install
// command passed every check.
class CountingProgressWindow : public TInstF3 {
public:
  using TInstF3::TInstF3;
  // Returns mrNone at once. The main window counts as disabled only when the view really is a
  // PlainMainWindow; any other view leaves main_disabled false.
  int32_t ShowModal() override {
    ++shows;
    auto* main = dynamic_cast<testing::PlainMainWindow*>(&InstF1->View());
    main_disabled = main != nullptr && !main->IsEnabled();
    return mrNone;
  }
  int shows = 0;
  bool main_disabled = false;  // the main window took no input while this one was shown
};

// Each case traces one rule. "%installdir% and %INSTALLDIR%" with "D:" gives "D: and D:", so
// matching ignores case. In the last two cases the inserted folder text holds the macro, yet it
// stays as inserted, because the search resumes after it and the expansion ends.
TEST(ExpandBasePackageMessage, ReplacesEveryMacroInAnyCaseAndEnds) {
  const struct {
    const char* message;
    const char* folder;
    const char* expected;
  } cases[] = {
      {"in \"%InstallDir%\" none", "C:\\TF4", "in \"C:\\TF4\" none"},
      {"%installdir% and %INSTALLDIR%", "D:", "D: and D:"},
      {"no macro", "C:\\x", "no macro"},
      // A folder whose name holds the macro is inserted once and the search goes on after it.
      {"[%InstallDir%]", "C:\\%InstallDir%", "[C:\\%InstallDir%]"},
      {"%InstallDir%%InstallDir%", "%installdir%", "%installdir%%installdir%"},
  };
  // The message is streamed so that a failing row can be identified.
  for (const auto& c : cases) EXPECT_EQ(ExpandBasePackageMessage(c.message, c.folder), c.expected) << c.message;
}

class InstallCommandTest : public ::testing::Test {
protected:
  // Services are installed before the application exists. The progress double is handed to
  // CreateForms. InstF1 must point at main_ because the double reads InstF1->View(). Each test
  // starts from a base package at C:\TF4 that passes the base check.
  void SetUp() override {
    services_ = std::make_shared<testing::RecordingAppServices>();
    SetAppServices(services_);
    application_ = std::make_unique<TApplication>(front_end_);
    auto progress = std::make_unique<CountingProgressWindow>(front_end_);
    progress_ = progress.get();
    // CreateForms takes ownership, so progress_ stays valid only while application_ lives.
    application_->CreateForms(std::move(progress));
    main_ = std::make_unique<TInstF1>(front_end_);
    InstF1 = main_.get();
    // Every environment starts marked, so an unmarked one later comes from detection or from the
    // user.
    for (int32_t i = 0; i < EnvironmentCount; ++i) {
      InstF4->CheckListBox1().Add(EnvironmentNames[i]);
      InstF4->CheckListBox1().SetChecked(i, true);
    }
    ProgramFilesDir = "C:\\Program Files";
    MakeBasePackage("TF4");
    SetFolder("C:\\TF4");
  }
  // The main window goes before the application that created the forms. The globals are put back
  // from copies taken when the fixture was built, so a test that changes them cannot affect the
  // next one.
  void TearDown() override {
    main_.reset();
    application_.reset();
    ExcludedCodes.reset();
    SetupOptions = saved_options_;
    DetectEnvironments = saved_detect_;
    BasePackageFileCount = saved_base_count_;
    SetAppServices(nullptr);
  }

  // Maps a path relative to drive C to a host path, e.g. "TF4/journal.dat" to DriveC() +
  // "/TF4/journal.dat".
  std::string Host(const std::string& relative) { return root_.DriveC() + "/" + relative; }
  // Writes "x" into each of the first BasePackageFileCount listed files. The mkdir result is
  // ignored.
  void MakeBasePackage(const std::string& folder) {
    mkdir(Host(folder).c_str(), 0777);
    for (int32_t i = 0; i < BasePackageFileCount; ++i) testing::WriteHostFile(Host(folder + "/" + BasePackageFiles[i]), "x");
  }
  void SetFolder(const std::string& folder) { main_->Control(MainControl::Edit1).SetCaption(folder); }
  // Wraps whatever file system is current. Each caller undoes this with SetFileSystem(nullptr)
  // before injecting again.
  std::shared_ptr<FaultInjectingFileSystem> InjectFaults() {
    auto faults = std::make_shared<FaultInjectingFileSystem>(CurrentFileSystem());
    SetFileSystem(faults);
    return faults;
  }
  // Expects exactly one message with a single OK button. On any other count it records the failure
  // and returns "", so the caller's comparison fails instead of reading an empty vector.
  std::string OnlyMessage(MsgDlgType type) {
    EXPECT_EQ(services_->messages.size(), 1u);
    if (services_->messages.size() != 1) return "";
    EXPECT_EQ(services_->messages[0].Type, type);
    EXPECT_EQ(services_->messages[0].Buttons, std::vector<MsgDlgBtn>{MsgDlgBtn::mbOK});
    return services_->messages[0].Text;
  }
  // Appended after "\r\n" in the refusal texts below.
  std::string ChooseOther() { return Utf8ToAnsi("Выберите другой каталог для установки ") + ProductNounGenitive + "."; }
  Codes Excluded() { return ExcludedCodes ? *ExcludedCodes : Codes{"<none>"}; }

  testing::WineRoot root_;
  testing::FakeFrontEnd front_end_;
  std::shared_ptr<testing::RecordingAppServices> services_;
  std::unique_ptr<TApplication> application_;
  std::unique_ptr<TInstF1> main_;
  CountingProgressWindow* progress_ = nullptr;
  // These copies are taken at construction, before SetUp or the test changes anything.
  decltype(SetupOptions) saved_options_ = SetupOptions;
  bool saved_detect_ = DetectEnvironments;
  int32_t saved_base_count_ = BasePackageFileCount;
};

// The trailing backslash is dropped in the message, so "C:\Missing\Deep\" is reported as
// "C:\Missing\Deep". The check must not create the folder.
TEST_F(InstallCommandTest, NonExistentFolderIsReportedByTheBasePackageMessageAndNotCreated) {
  SetFolder("C:\\Missing\\Deep\\");
  main_->Button4Click();
  EXPECT_EQ(OnlyMessage(MsgDlgType::mtError), ExpandBasePackageMessage(BasePackageMessage, "C:\\Missing\\Deep"));
  EXPECT_NE(OnlyMessage(MsgDlgType::mtError).find("\"C:\\Missing\\Deep\""), std::string::npos);
  EXPECT_FALSE(testing::HostExists(Host("Missing")));
  EXPECT_EQ(progress_->shows, 0);
}

TEST_F(InstallCommandTest, OneMissingBaseFileIsEnoughToRefuse) {
  // Only the last listed base file is removed; the others stay in place.
  unlink(Host("TF4/" + BasePackageFiles[BasePackageFileCount - 1]).c_str());
  main_->Button4Click();
  EXPECT_EQ(OnlyMessage(MsgDlgType::mtError), ExpandBasePackageMessage(BasePackageMessage, "C:\\TF4"));
  EXPECT_EQ(progress_->shows, 0);
}

// The folder appears in quotes exactly as typed, with no second expansion.
TEST_F(InstallCommandTest, FolderWhoseNameHoldsTheMacroEndsTheMessage) {
  SetFolder("C:\\%InstallDir%");
  main_->Button4Click();
  EXPECT_NE(OnlyMessage(MsgDlgType::mtError).find("\"C:\\%InstallDir%\""), std::string::npos);
}

// Both "" and "\" count as no folder. A fresh fault layer per value shows zero operations and zero
// queries, so the refusal happens before any disk access.
TEST_F(InstallCommandTest, EmptyFieldIsRefusedWithoutTouchingTheDisk) {
  for (const char* typed : {"", "\\"}) {
    services_->messages.clear();
    auto faults = InjectFaults();
    SetFolder(typed);
    main_->Button4Click();
    const std::string text = OnlyMessage(MsgDlgType::mtError);
    EXPECT_NE(text.find(Utf8ToAnsi("Не указан каталог")), std::string::npos) << typed;
    EXPECT_EQ(faults->OperationCount(), 0) << typed;
    EXPECT_EQ(faults->QueryCount(), 0) << typed;
    EXPECT_EQ(progress_->shows, 0);
    SetFileSystem(nullptr);
  }
}

// In the creation case the base package check passes for a missing folder, with
// BasePackageFileCount at 0, so CreateDirectory is reached and fails on "Sub". In the write-test
// case the open of the test file fails.
TEST_F(InstallCommandTest, FolderThatCannotBeCreatedOrWrittenIsRefused) {
  const struct {
    const char* name;
    int32_t base_files;
    const char* folder;
    FaultKind kind;
    const char* pattern;
    std::string expected;
  } cases[] = {
      {"creation", 0, "C:\\New\\Sub", FaultKind::CreateDirectory, "Sub",
       Utf8ToAnsi("Невозможно создать каталог \"C:\\New\\Sub\".\r\n") + ChooseOther()},
      {"write test", 5, "C:\\TF4", FaultKind::Open, "$$tfile$.tmp",
       Utf8ToAnsi("Каталог \"C:\\TF4\" закрыт на запись.\r\n") + ChooseOther()},
  };
  for (const auto& c : cases) {
    services_->messages.clear();
    BasePackageFileCount = c.base_files;
    auto faults = InjectFaults();
    faults->FailMatching(c.kind, c.pattern);
    SetFolder(c.folder);
    main_->Button4Click();
    EXPECT_EQ(OnlyMessage(MsgDlgType::mtError), c.expected) << c.name;
    EXPECT_EQ(progress_->shows, 0) << c.name;
    // A refusal leaves ExcludedCodes null.
    EXPECT_FALSE(ExcludedCodes) << c.name;
    SetFileSystem(nullptr);
  }
}

// Without the dialog, a successful check goes straight to the progress window. In the history
// loop, deleted takes the value of created, so it ends true only if a delete of the test file
// follows its open.
TEST_F(InstallCommandTest, WriteTestReplacesAnExistingFileAndRemovesIt) {
  SetupOptions.SelectDialog = false;
  testing::WriteHostFile(Host("TF4/$$tfile$.tmp"), "old content");
  auto faults = InjectFaults();
  main_->Button4Click();
  EXPECT_TRUE(services_->messages.empty());
  EXPECT_FALSE(testing::HostExists(Host("TF4/$$tfile$.tmp")));
  bool created = false, deleted = false;
  for (const FaultRecord& r : faults->History()) {
    if (r.Path == "C:\\TF4\\$$tfile$.tmp" && r.Kind == FaultKind::Open) created = true;
    if (r.Path == "C:\\TF4\\$$tfile$.tmp" && r.Kind == FaultKind::DeleteFile) deleted = created;
  }
  EXPECT_TRUE(created && deleted);
  EXPECT_EQ(progress_->shows, 1);
}

// A test file that cannot be removed produces no message, and the installation still proceeds.
TEST_F(InstallCommandTest, FailureToDeleteTheWriteTestFileDoesNotStop) {
  SetupOptions.SelectDialog = false;
  auto faults = InjectFaults();
  faults->FailMatching(FaultKind::DeleteFile, "$$tfile$.tmp");
  main_->Button4Click();
  EXPECT_TRUE(services_->messages.empty());
  EXPECT_EQ(progress_->shows, 1);
}

// Only DELPHI7 and vc6 exist, so every other environment is excluded. "delphi7" in ExcludeDir has
// no effect, while "Docs" is added upper-cased as DOCS. The trailing backslash is stripped from
// InstallDir.
TEST_F(InstallCommandTest, DetectionDecidesWithoutTheDialog) {
  SetupOptions.SelectDialog = false;
  // An ExcludeDir entry naming an environment has no effect; one naming none is always excluded.
  SetupOptions.ExcludeDir[0] = "delphi7";
  SetupOptions.ExcludeDir[1] = "Docs";
  SetupOptions.ExcludeDirCount = 2;
  mkdir(Host("TF4/DELPHI7").c_str(), 0777);
  mkdir(Host("TF4/vc6").c_str(), 0777);  // folder names are found without regard to case
  SetFolder("C:\\TF4\\");
  main_->Button4Click();
  EXPECT_TRUE(services_->messages.empty());
  EXPECT_EQ(front_end_.environment_dialog->shows, 0);
  EXPECT_EQ(InstallDir, "C:\\TF4");
  EXPECT_EQ(Excluded(), (Codes{"DELPHI10", "LAZARUS1", "VCNET1", "VCNET2", "VCNET3", "VCNET4", "DOCS"}));
  EXPECT_EQ(progress_->shows, 1);
}

// With detection off, the DELPHI7 folder is ignored. Only index 3, VC6, was unmarked, so it alone
// is excluded.
TEST_F(InstallCommandTest, WithoutDetectionTheMarksAsTheyStandDecide) {
  SetupOptions.SelectDialog = false;
  DetectEnvironments = false;
  InstF4->CheckListBox1().SetChecked(3, false);
  mkdir(Host("TF4/DELPHI7").c_str(), 0777);
  main_->Button4Click();
  EXPECT_EQ(Excluded(), (Codes{"VC6"}));
}

// Detection marks index 0 (DELPHI7) and index 7 (VCNET4) before the dialog opens. After the user's
// two toggles, DELPHI7 and LAZARUS1 remain, and the other six are excluded.
TEST_F(InstallCommandTest, TheDialogShowsDetectedMarksAndTheUsersChoiceCounts) {
  mkdir(Host("TF4/DELPHI7").c_str(), 0777);
  mkdir(Host("TF4/VCNET4").c_str(), 0777);
  front_end_.environment_dialog->answer = [](TInstF4& dialog) {
    dialog.ToggleByUser(7);  // off VCNET4
    dialog.ToggleByUser(2);  // on LAZARUS1
    return static_cast<int32_t>(mrOk);
  };
  main_->Button4Click();
  EXPECT_EQ(front_end_.environment_dialog->shows, 1);
  EXPECT_EQ(front_end_.environment_dialog->marks_when_shown,
            (std::vector<bool>{true, false, false, false, false, false, false, true}));
  EXPECT_EQ(Excluded(), (Codes{"DELPHI10", "VC6", "VCNET1", "VCNET2", "VCNET3", "VCNET4"}));
  EXPECT_EQ(progress_->shows, 1);
  // Step 11: below the main window, as wide, and the label.
  const TBounds main = main_->View().Bounds();
  const TBounds progress = InstF3->View().Bounds();
  EXPECT_EQ(progress.Left, main.Left);
  EXPECT_EQ(progress.Top, main.Top + main.Height);
  EXPECT_EQ(progress.Width, main.Width);
  // The bar is inset 5 pixels on each side, so its width is main.Width - 10.
  EXPECT_EQ(InstF3->ProgressBar1().Bounds().Left, 5);
  EXPECT_EQ(InstF3->ProgressBar1().Bounds().Width, main.Width - 10);
  EXPECT_EQ(InstF3->Label1().Caption(), InstallTitle + Utf8ToAnsi(": чтение данных..."));
  // The main window takes no input while the progress window is shown.
  EXPECT_TRUE(progress_->main_disabled);
}

// Detection marks only VC6 (index 3). Toggling all eight inverts that, and Cancel keeps the
// inverted marks but neither shows progress nor sets ExcludedCodes.
TEST_F(InstallCommandTest, CancelStopsAndTheNextCommandRunsEveryCheckAndDetectionAgain) {
  mkdir(Host("TF4/VC6").c_str(), 0777);
  front_end_.environment_dialog->answer = [](TInstF4& dialog) {
    for (int32_t i = 0; i < 8; ++i) dialog.ToggleByUser(i);
    return static_cast<int32_t>(mrCancel);
  };
  main_->Button4Click();
  EXPECT_EQ(progress_->shows, 0);
  EXPECT_FALSE(ExcludedCodes);
  // The marks the user chose stay in the dialog.
  std::vector<bool> marks;
  for (int32_t i = 0; i < 8; ++i) marks.push_back(InstF4->CheckListBox1().Checked(i));
  EXPECT_EQ(marks, (std::vector<bool>{true, true, true, false, true, true, true, true}));
  // The next command finds the base package gone: refused before the dialog.
  unlink(Host("TF4/journal.dat").c_str());
  main_->Button4Click();
  // The one message is the base package refusal; the dialog count stays at 1.
  EXPECT_EQ(services_->messages.size(), 1u);
  EXPECT_EQ(front_end_.environment_dialog->shows, 1);
  // Back in place: detection replaces the marks the user left, then OK.
  testing::WriteHostFile(Host("TF4/journal.dat"), "x");
  front_end_.environment_dialog->answer = [](TInstF4&) { return static_cast<int32_t>(mrOk); };
  main_->Button4Click();
  EXPECT_EQ(front_end_.environment_dialog->shows, 2);
  // Detection runs again and overwrites the user's marks, leaving only VC6.
  EXPECT_EQ(front_end_.environment_dialog->marks_when_shown,
            (std::vector<bool>{false, false, false, true, false, false, false, false}));
  EXPECT_EQ(Excluded(), (Codes{"DELPHI7", "DELPHI10", "LAZARUS1", "VCNET1", "VCNET2", "VCNET3", "VCNET4"}));
  EXPECT_EQ(progress_->shows, 1);
}

// FormShow enables the timer only under AutoRun, with a 200 ms interval either way. The tick
// disables the timer before giving the command, so the command runs once; here it fails on a
// folder that does not exist.
TEST_F(InstallCommandTest, AutoRunGivesTheCommandOnceThroughTheTimer) {
  for (bool auto_run : {false, true}) {
    SetupOptions.AutoRun = auto_run;
    main_->FormShow();
    EXPECT_EQ(main_->View().Timer1().Enabled(), auto_run);
    EXPECT_EQ(main_->View().Timer1().Interval(), 200);
  }
  SetFolder("C:\\Nowhere");
  main_->Timer1Timer();
  EXPECT_FALSE(main_->View().Timer1().Enabled());
  EXPECT_EQ(OnlyMessage(MsgDlgType::mtError), ExpandBasePackageMessage(BasePackageMessage, "C:\\Nowhere"));
}

// F1 works with Shift held. Button2 visible gives the description, else Button3 visible gives the
// licence, else no viewer opens. Return never opens one.
TEST_F(InstallCommandTest, F1ShowsTheDescriptionElseTheLicenceElseNothing) {
  const std::string description = Utf8ToAnsi("Описание ") + ProductNounGenitive + Utf8ToAnsi(" [файл readme.txt]");
  const std::string licence = Utf8ToAnsi("Лицензионное соглашение [файл license.txt]");
  const struct {
    bool button2, button3;
    std::string caption;
  } cases[] = {{true, true, description}, {true, false, description}, {false, true, licence}, {false, false, ""}};
  for (const auto& c : cases) {
    front_end_.text_viewer->SetCaption("");
    main_->Control(MainControl::Button2).SetVisible(c.button2);
    main_->Control(MainControl::Button3).SetVisible(c.button3);
    main_->FormKeyDown(VK_F1, ssShift);
    EXPECT_EQ(front_end_.text_viewer->Caption(), c.caption);
  }
  front_end_.text_viewer->SetCaption("");
  main_->Control(MainControl::Button2).SetVisible(true);
  main_->FormKeyDown(VK_RETURN, ssNone);
  EXPECT_EQ(front_end_.text_viewer->Caption(), "");
}

// Character 27 is Esc. Answers are consumed in order: "No" keeps the window and ExcludedCodes.
// "Yes" on Button5 terminates with status 2 and frees ExcludedCodes.
TEST_F(InstallCommandTest, CloseQuestionDecidesAndAClosedWindowEndsTheProgramWithStatus2) {
  const std::string question =
      Utf8ToAnsi("Вы хотите выйти из программы,\r\nне выполнив установку ") + ProductNounGenitive + "?";
  ExcludedCodes = std::make_unique<Codes>(Codes{"X"});
  services_->answers = {mrNo};
  char esc = 27;
  main_->FormKeyPress(esc);  // Esc asks, "Нет" keeps the window
  ASSERT_EQ(services_->messages.size(), 1u);
  EXPECT_EQ(services_->messages[0].Text, question);
  EXPECT_EQ(services_->messages[0].Type, MsgDlgType::mtConfirmation);
  EXPECT_EQ(services_->messages[0].Buttons, (std::vector<MsgDlgBtn>{MsgDlgBtn::mbYes, MsgDlgBtn::mbNo}));
  EXPECT_TRUE(services_->terminations.empty());
  EXPECT_TRUE(ExcludedCodes);
  services_->answers = {mrYes};
  main_->Button5Click();
  EXPECT_EQ(services_->terminations, std::vector<int>{2});
  EXPECT_FALSE(ExcludedCodes);
}

// The dialog starts at the field's folder if it exists, else at ProgramFilesDir, and never offers
// to create folders. A null folder_choice means cancel and leaves the field as it was; a choice
// replaces the field.
TEST_F(InstallCommandTest, BrowseStartsFromTheFieldOrProgramFilesAndKeepsTheFieldOnCancel) {
  main_->Button1Click();  // C:\TF4 exists
  SetFolder("C:\\Nowhere");
  main_->Button1Click();  // does not: start from Program Files
  EXPECT_EQ(services_->folders_offered, (Codes{"C:\\TF4", "C:\\Program Files"}));
  // The main window only names the folder; the installation makes it.
  EXPECT_EQ(services_->folder_creation_asked, (std::vector<bool>{false, false}));
  EXPECT_EQ(main_->Control(MainControl::Edit1).Caption(), "C:\\Nowhere");
  services_->folder_choice = std::make_unique<std::string>("C:\\Chosen");
  main_->Button1Click();
  EXPECT_EQ(main_->Control(MainControl::Edit1).Caption(), "C:\\Chosen");
}

}  // namespace
}  // namespace corvina
