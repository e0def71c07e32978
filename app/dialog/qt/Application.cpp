#include "app/dialog/qt/Application.h"

#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "app/dialog/qt/UpdateDialogView.h"
#include "device/ReleaseNumber.h"

CRUpdate2App::CRUpdate2App(int& argc, char** argv) : m_application(argc, argv) {
    QCoreApplication::setApplicationName(QStringLiteral("ZEMK R4 B Update"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kReleaseVersionText));
    QGuiApplication::setDesktopFileName(QStringLiteral("zemk-r4b-update"));
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/zemk/icon.png")));
    // Not on Linux: the registry company key (the tool stores nothing there)
    // and the manifest (common controls 6, asInvoker, DPI awareness) belong
    // to the Windows build. Qt scales for the display by itself.
}

BOOL CRUpdate2App::InitInstance() {
    UpdateDialogView dialog;
    dialog.SetPassObserver(m_passObserver);
    dialog.SetPassOptions(m_passOptions);
    dialog.exec();  // the result is not looked at
    return FALSE;
}

int RunDialogApplication(int argc, char** argv, IUpdatePassObserver* passObserver,
                         const UpdatePassOptions& passOptions) {
    // Without any display Qt would abort; say what to do instead.
    const bool display = std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr ||
                         std::getenv("QT_QPA_PLATFORM") != nullptr;
    if (!display) {
        std::fprintf(stderr,
                     "zemk-r4b-update: no display (DISPLAY and WAYLAND_DISPLAY are unset); "
                     "use --cli to update in the terminal\n");
        return 1;
    }
    CRUpdate2App theApp(argc, argv);
    theApp.SetPassObserver(passObserver);
    theApp.SetPassOptions(passOptions);
    theApp.InitInstance();
    return 0;
}
