// zemk_dialog_screenshot FILE.png: takes a picture of the real dialog in the
// middle of an update (the FPGA stage, about half written) against the
// built-in simulated box, on the real clock. Used for docs/dialog.png; run
// it with QT_QPA_PLATFORM=offscreen or under Xvfb.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/dialog/qt/UpdateDialogView.h"
#include "app/launch/BuiltInSimulation.h"
#include "app/pass/StatusTexts.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FILE.png\n", argv[0]);
        return 2;
    }
    QApplication application(argc, argv);
    BuiltInSimulation simulation;
    UpdateDialogView view;
    view.show();
    view.UpdateButton()->click();

    int status = 1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        const QProgressBar* bar = view.ProgressBar();
        const bool fpga = view.StatusLabel()->text() == QString::fromWCharArray(status_text::kUpdatingFpga);
        if (fpga && bar->maximum() > 0 && bar->value() >= bar->maximum() * 45 / 100) {
            status = view.grab().save(QString::fromLocal8Bit(argv[1]), "PNG") ? 0 : 1;
            std::fprintf(stderr, "picture at %d of %d bytes\n", bar->value(), bar->maximum());
            poll.stop();
            // Not quit(): Qt would ask the dialog to close first, which it
            // refuses while busy.
            QCoreApplication::exit(0);
        }
    });
    poll.start(20);
    QTimer::singleShot(180000, &application, [] { QCoreApplication::exit(1); });  // give up after 3 minutes
    application.exec();
    poll.stop();
    if (status != 0) std::fprintf(stderr, "no picture taken\n");
    // The dialog goes with its worker: let the pass run to its end first.
    view.Logic().OnClose();
    return status;
}
