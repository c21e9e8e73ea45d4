// explorer_bench_gui DIR: one Logcheck refill of DIR through the widgets the main window uses,
// with the scan on its worker thread. A timer on the GUI thread ticks every 5 ms meanwhile; the
// longest gap between ticks shows whether the window stayed responsive.
// Prints: "rows N  seconds S  longest_gap_ms G  ticks T".
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <cstdio>

#include "drives/driveList.h"
#include "explorer/silentCheck.h"
#include "explorer/ui/explorerController.h"
#include "explorer/ui/fileListView.h"
#include "explorer/ui/folderTree.h"

int main(int argc, char** argv) {
    if (qgetenv("QT_QPA_PLATFORM").isEmpty()) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: explorer_bench_gui DIR\n");
        return 64;
    }
    using namespace velmora::ui;
    const velmora::DriveList drives;
    FolderTree tree;
    FileList list;
    tree.show();
    list.show();
    ExplorerController controller(&tree, &list);
    controller.setLogChecker(velmora::silentLogChecker(&drives));
    controller.setMode(velmora::ExplorerMode::Logcheck);
    controller.setStartFolder(argv[1]);

    QElapsedTimer clock, sinceTick;
    qint64 longestGap = 0, ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    // When the worker reported its last step: what follows is the tree and list fill.
    std::atomic<qint64> lastStepNs{0};
    controller.setScanProgress(
        [&](int, std::string_view, std::size_t, std::size_t) { lastStepNs = clock.nsecsElapsed(); });
    QObject::connect(&controller, &ExplorerController::scanFinished, [&](bool) { app.quit(); });
    QTimer::singleShot(0, [&] {
        clock.start();
        sinceTick.start();
        ticker.start();
        controller.refillTree();
    });
    app.exec();
    const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    std::printf("rows %d  seconds %.3f  longest_gap_ms %lld  ticks %lld  fill_ms %.1f\n", list.listModel()->rowCount(),
                seconds, static_cast<long long>(longestGap), static_cast<long long>(ticks),
                static_cast<double>(clock.nsecsElapsed() - lastStepNs.load()) / 1e6);
    return 0;
}
