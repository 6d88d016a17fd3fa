/*
 * Builds the Qt main window for TInstF1 as a fixed-size dialog whose labels, bevels, edit field
 * and buttons are created at their design positions and kept in controls_ by MainControl index.
 * Button clicks, the 200 ms Timer1 tick and previewed keys are forwarded to the form's handlers
 * through Guarded. The title bar's close request is routed to form_.Close instead of closing the
 * dialog, and Esc reaches the form only by key preview. The destructor stops the timer before
 * telling the front end to forget this view, after which MainWindow() returns null.
 */
#include "ui/qt/QtMainWindow.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <functional>

#include "platform/CodePage.h"
#include "ui/InstF1.h"
#include "ui/qt/QtFrontEnd.h"
#include "ui/qt/QtText.h"

namespace corvina::qt {

// Holds the callback for a close request; with an empty callback the request is simply ignored and
// the window stays.
class QtMainWindowView::MainDialog : public QDialog {
public:
  explicit MainDialog(std::function<void()> on_close) : on_close_(std::move(on_close)) {}

protected:
  // The title bar's close button: the window's own close handling (the close question) decides,
  // and closes the window itself when the answer is yes.
  void closeEvent(QCloseEvent* event) override {
    event->ignore();
    if (on_close_) Guarded(on_close_);
  }
  // A dialog would hide itself on Esc; here Esc is the window's key handler's business.
  void reject() override {}

private:
  std::function<void()> on_close_;
};

// QTimer::start on a running timer would restart its interval, so enabling an active timer leaves
// it alone; disabling always stops it.
void QtMainWindowView::Timer::SetEnabled(bool enabled) {
  if (!enabled) timer_.stop();
  else if (!timer_.isActive()) timer_.start();
}

// The close callback captures this; the dialog is owned by window_, so it cannot outlive the view
// the callback points into.
QtMainWindowView::QtMainWindowView(TInstF1& form, QtFrontEnd& front_end)
    : form_(form), front_end_(front_end), window_(std::make_unique<MainDialog>([this] { form_.Close(); })) {
  QDialog& window = *window_;
  window.setObjectName("InstF1");
  window.setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                        Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  window.setFont(DesignFont("MS Sans Serif", 11));
  window.setFixedSize(632, 248);
  // The window face takes the button colour, which is what non-transparent labels fill their
  // rectangles with.
  QPalette palette = window.palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  window.setPalette(palette);

  // Stores the control at its MainControl index in the 12-slot controls_; every id passed must be
  // below 12, and Label1 to Label6, Edit1 and Button1 to Button5 fill all 12.
  auto place = [&](MainControl id, QWidget* widget, QtControl::Kind kind, const char* name, TBounds bounds) {
    widget->setObjectName(name);
    widget->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    controls_[static_cast<size_t>(id)] = std::make_unique<QtControl>(widget, kind);
  };
  // A label that is not transparent fills its rectangle with the window's face colour.
  auto label = [&](MainControl id, const char* name, TBounds bounds, const QFont& font, TColor color,
                   Qt::Alignment alignment, bool transparent, QtControl::Kind kind = QtControl::Kind::Label) {
    auto* widget = new QLabel(&window);
    widget->setAutoFillBackground(!transparent);
    widget->setTextFormat(Qt::PlainText);
    widget->setAlignment(alignment | Qt::AlignTop);
    widget->setFont(font);
    place(id, widget, kind, name, bounds);
    // Control(id) reads controls_, so the colour can only be set after place has stored the
    // control.
    Control(id).SetFontColor(color);
  };
  auto button = [&](MainControl id, const char* name, TBounds bounds, const char* caption_utf8) {
    auto* widget = new QPushButton(&window);
    widget->setAutoDefault(true);
    place(id, widget, QtControl::Kind::Button, name, bounds);
    // The captions are written here in UTF-8 while controls take ANSI code-page text, hence the
    // conversion.
    Control(id).SetCaption(Utf8ToAnsi(caption_utf8));
  };
  auto bevel = [&](const char* name, TBounds bounds) {
    auto* widget = new BottomLineBevel(&window);
    widget->setObjectName(name);
    widget->setGeometry(bounds.Left, bounds.Top, bounds.Width, bounds.Height);
    return widget;
  };

  // Creation order is drawing order: the grey shadow first, the title over it.
  const QFont title_font = DesignFont("Arial", 27, true, true);
  label(MainControl::Label2, "Label2", {22, 18, 594, 32}, title_font, clGray, Qt::AlignLeft, true);
  label(MainControl::Label1, "Label1", {20, 17, 594, 32}, title_font, clBlue, Qt::AlignLeft, true);
  label(MainControl::Label3, "Label3", {20, 59, 605, 23}, DesignFont("Arial", 19), clBlue, Qt::AlignLeft, false);
  label(MainControl::Label4, "Label4", {20, 97, 594, 19}, DesignFont("Arial", 13), clBlue, Qt::AlignRight, false);
  bevel1_ = bevel("Bevel1", {8, 127, 616, 9});
  label(MainControl::Label5, "Label5", {20, 156, 0, 13}, DesignFont("MS Sans Serif", 11), clWindowText, Qt::AlignLeft,
        false, QtControl::Kind::AutoSizeLabel);
  bevel2_ = bevel("Bevel2", {8, 184, 616, 9});
  // The version line shares the credit line's row and lies over it, so it must let it show.
  label(MainControl::Label6, "Label6", {20, 96, 594, 19}, DesignFont("Arial", 16), clBlue, Qt::AlignLeft, true);

  auto* edit = new QLineEdit(&window);
  place(MainControl::Edit1, edit, QtControl::Kind::Edit, "Edit1", {312, 153, 217, 21});
  button(MainControl::Button1, "Button1", {542, 151, 75, 25}, "Обзор...");
  button(MainControl::Button2, "Button2", {15, 208, 178, 25}, "");
  button(MainControl::Button3, "Button3", {207, 208, 178, 25}, "Лицензионное соглашение");
  button(MainControl::Button4, "Button4", {424, 208, 89, 25}, "Установка");
  button(MainControl::Button5, "Button5", {528, 208, 89, 25}, "Выход");
  // The cast holds because button() made Button4 a QPushButton; making it the default lets Enter
  // from the folder field press install.
  auto* install = static_cast<QPushButton*>(Widget(MainControl::Button4));
  install->setDefault(true);

  // The chain runs from the folder field through Button1 to Button5, so Tab visits the field
  // before the buttons.
  QWidget::setTabOrder(edit, Widget(MainControl::Button1));
  QWidget::setTabOrder(Widget(MainControl::Button1), Widget(MainControl::Button2));
  QWidget::setTabOrder(Widget(MainControl::Button2), Widget(MainControl::Button3));
  QWidget::setTabOrder(Widget(MainControl::Button3), Widget(MainControl::Button4));
  QWidget::setTabOrder(Widget(MainControl::Button4), Widget(MainControl::Button5));

  // Using window_ as the connection's context ends the connection when the dialog is destroyed.
  auto on_click = [this](MainControl id, std::function<void()> handler) {
    QObject::connect(static_cast<QPushButton*>(Widget(id)), &QPushButton::clicked, window_.get(),
                     [handler = std::move(handler)] { Guarded(handler); });
  };
  // The description and licence buttons share one handler, told apart by their tags 1 and 2.
  on_click(MainControl::Button1, [this] { form_.Button1Click(); });
  on_click(MainControl::Button2, [this] { form_.Button2Click(1); });
  on_click(MainControl::Button3, [this] { form_.Button2Click(2); });
  on_click(MainControl::Button4, [this] { form_.Button4Click(); });
  on_click(MainControl::Button5, [this] { form_.Button5Click(); });

  timer1_.timer_.setInterval(200);
  QObject::connect(&timer1_.timer_, &QTimer::timeout, window_.get(), [this] { Guarded([this] { form_.Timer1Timer(); }); });

  auto* preview = new KeyPreview(&window, [this](QKeyEvent& event) { return PreviewKey(event); });
  preview->InstallOnAll();
}

QtMainWindowView::~QtMainWindowView() {
  timer1_.timer_.stop();
  front_end_.Forget(this);
}

// Every key with a virtual-key code reaches FormKeyDown first; a typed character then goes to
// FormKeyPress, which may set it to 0 to claim it, and true is returned when the key is claimed.
bool QtMainWindowView::PreviewKey(QKeyEvent& event) {
  const uint16_t key = VirtualKeyOf(event);
  if (key != 0) form_.FormKeyDown(key, ShiftStateOf(event));
  // F1 belongs to the window whatever has the focus.
  if (key == VK_F1) return true;
  const char typed = CharacterOf(event);
  if (typed == 0) return false;
  char pressed = typed;
  form_.FormKeyPress(pressed);
  // Esc (27) is claimed even when the form leaves it unchanged, so it never reaches the dialog's
  // own Esc handling.
  return pressed == 0 || typed == 27;
}

// Only the height changes; the width stays fixed at 632 from the constructor's setFixedSize.
void QtMainWindowView::SetClientHeight(int32_t height) { window_->setFixedHeight(height); }

// The main window does not block here: it is shown and mrNone is returned at once, leaving the
// main loop to run it.
int32_t QtMainWindowView::ShowModal() {
  Show();
  return mrNone;
}

void QtMainWindowView::Hide() { window_->hide(); }

void QtMainWindowView::Show() {
  // Centred by its outer frame, which the window system adds only once the window is shown.
  if (!shown_before_) CentreOnScreen(*window_);
  window_->show();
  if (!shown_before_) CentreOnScreen(*window_);
  shown_before_ = true;
  window_->activateWindow();
  // Focus goes back to the install button on every Show, not only the first one.
  Widget(MainControl::Button4)->setFocus();
}

}  // namespace corvina::qt
