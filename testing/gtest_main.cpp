// main() of every test program: the tables and the event loop the program's
// own start-up would build.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <clocale>

#include "base/text_utils.h"

int main(int argc, char** argv) {
  std::setlocale(LC_ALL, "");
  initTextTables();
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
