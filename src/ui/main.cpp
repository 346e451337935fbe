#include <QApplication>

#include "hosting/host_model.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  tolvex::hosting::HostModel::shared();
  return QApplication::exec();
}
