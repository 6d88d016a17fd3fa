// The one QApplication of a Qt test program, made by a GoogleTest environment before any test
// runs (widgets cannot exist without it). The offscreen platform is the default so the tests need
// no display; a QT_QPA_PLATFORM set by the caller wins.
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>

namespace {

class QtTestApplication : public ::testing::Environment {
public:
  void SetUp() override {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    if (QApplication::instance() == nullptr) application_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { application_.reset(); }

private:
  // QApplication keeps references to both for its whole life.
  static inline char name_[] = "corvina-qt-test";
  static inline char* argv_[] = {name_, nullptr};
  static inline int argc_ = 1;
  std::unique_ptr<QApplication> application_;
};

const auto* const registered = ::testing::AddGlobalTestEnvironment(new QtTestApplication);

}  // namespace
