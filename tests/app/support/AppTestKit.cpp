#include "support/AppTestKit.h"

#include <QApplication>

#include <memory>

namespace apptest {

void ensureApp() {
    static int argc = 1;
    static char name[] = "app_test";
    static char* argv[] = {name, nullptr};
    static std::unique_ptr<QApplication> app = std::make_unique<QApplication>(argc, argv);
}

} // namespace apptest
