// varnook_screenshot_scene DATABASE [--dialogs]: the main window as
// scripts/screenshot photographs it. It connects to DATABASE (the sample
// database), chooses the table picfiles and its field picture, moves to the
// JPEG record, fills the screen with the window (with --dialogs, also opens
// the connection dialog and an About box), prints "ready" and waits to be
// ended (at most two minutes).
#include <QScreen>
#include <QTimer>

#include <cstdio>

#include "app/Application.h"
#include "app/Main.h"
#include "db/ConnectionStrings.h"
#include "db/dbReceivables.h"

#include <QComboBox>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: varnook_screenshot_scene DATABASE\n");
    return 2;
  }
  const std::string database = argv[1];
  app::TApplication application(argc, argv);
  application.Initialize();
  application.SetTitle("Varnook-screenshot");
  application.CreateForm(DataModule1);
  app::TfmMain* window = nullptr;
  {
    window = new app::TfmMain;
    fmMain = window;
    application.Own(window);
  }
  DataModule1->ADOConnMDB.SetConnectionString(db::JetConnectionString(database));
  DataModule1->ADOConnMDB.Open();
  window->FillTableList();
  window->ComboBoxTable->setEditText(QStringLiteral("picfiles"));
  window->ComboBoxTableChange();
  window->ComboBoxField->setEditText(QStringLiteral("picture"));
  window->ComboBoxFieldChange();
  window->ADOTable1.Next();  // the JPEG record
  if (QScreen* screen = window->screen()) window->setGeometry(screen->availableGeometry());
  window->show();
  if (argc > 2 && std::string(argv[2]) == "--dialogs") {
    window->SQlServerL1Click();
    window->mnAboutClick();
  }
  QTimer::singleShot(1000, [] {
    std::printf("ready\n");
    std::fflush(stdout);
  });
  QTimer::singleShot(120000, [&application] { application.Terminate(); });
  application.exec();
  application.DestroyOwned();
  return 0;
}
