#include "support/AppTestKit.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <memory>

namespace apptest {

namespace {

std::unique_ptr<QApplication>& application() {
    static std::unique_ptr<QApplication> app;
    return app;
}

// The application ends with the test run, before static destruction takes Qt's own objects away.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override { ensureApp(); }
    void TearDown() override { application().reset(); }
};

// GoogleTest owns registered environments.
[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

} // namespace

void ensureApp() {
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    if (!application())
        application() = std::make_unique<QApplication>(argc, argv);
}

} // namespace apptest
