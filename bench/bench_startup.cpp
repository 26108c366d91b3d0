/*
 * Builds a dialog, shows it and pumps the event loop until an event filter sees the first paint
 * event. The two single benchmarks share one timed loop and leave the teardown out of the time.
 * The ratio benchmark keeps its own clocks instead, because the framework's time for an iteration
 * covers all its dialogs together. The platform and style are settled in main before any benchmark
 * runs, since the widgets need a live QApplication.
 */
#include "ui/dialogs/login_dialog.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

// Time from constructing a dialog to its first paint on the offscreen
// platform: the sign-in dialog as the program builds it, next to a bare
// dialog with the same kind of widgets as the yardstick.

namespace {

class FirstPaint : public QObject {
public:
    bool painted = false;
    bool eventFilter(QObject*, QEvent* event) override {
        // Runs before the dialog handles the event, but the waiting loops read the flag only after
        // processEvents returns, so that painting is inside the measured time.
        if (event->type() == QEvent::Paint)
            painted = true;
        // False passes the event on; true would swallow it and the dialog would never draw.
        return false;
    }
};

// Two line edits and a button with style sheets; `labels` plain styled labels
// on top give a dialog with as many widgets as the sign-in dialog.
std::unique_ptr<QDialog> bare_dialog(int labels = 0) {
    auto dialog = std::make_unique<QDialog>();
    dialog->setStyleSheet(QStringLiteral("background-color: #0f172a;"));
    auto* layout = new QVBoxLayout(dialog.get());
    // With 4 labels the dialog holds 4 + 2 + 1 = 7 widgets, the count named in the
    // bare_7_widgets_us counter.
    for (int i = 0; i < labels; ++i) {
        auto* label = new QLabel(QStringLiteral("Rótulo"), dialog.get());
        label->setStyleSheet(QStringLiteral("color: #94a3b8; font-size: 11px;"));
        layout->addWidget(label);
    }
    const QString field = QStringLiteral(
        "QLineEdit { background-color: #1e293b; border: 1px solid #334155; border-radius: 8px;"
        " padding: 10px 14px; font-size: 14px; color: #f1f5f9; }");
    for (int i = 0; i < 2; ++i) {
        auto* edit = new QLineEdit(dialog.get());
        edit->setStyleSheet(field);
        layout->addWidget(edit);
    }
    auto* button = new QPushButton(QStringLiteral("Entrar"), dialog.get());
    button->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #6366f1; color: white; border: none; border-radius: 8px; }"));
    layout->addWidget(button);
    dialog->resize(420, 400);
    return dialog;
}

template <typename Make>
void to_first_paint(benchmark::State& state, Make make) {
    for (auto _ : state) {
        // Made inside the timed loop, so construction counts towards the time.
        std::unique_ptr<QDialog> dialog = make();
        FirstPaint probe;
        dialog->installEventFilter(&probe);
        dialog->show();
        QElapsedTimer guard;
        guard.start();
        while (!probe.painted) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            // Bounds the wait, counted from after show(), so a platform that never paints cannot
            // hang the run.
            if (guard.elapsed() > 5000) {
                state.SkipWithError("no paint within 5 s");
                break;
            }
        }
        // Destruction and the events it leaves behind are handled off the clock, so they neither
        // count here nor spill into the next iteration.
        state.PauseTiming();
        dialog.reset();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_BareDialogFirstPaint(benchmark::State& state) {
    to_first_paint(state, [] { return bare_dialog(); });
}

void BM_LoginDialogFirstPaint(benchmark::State& state) {
    to_first_paint(state, [] { return std::make_unique<LoginDialog>(); });
}

// Both dialogs in turn within each iteration, so that a busy machine slows
// them alike; reports the mean of each and their ratio.
void BM_FirstPaintRatio(benchmark::State& state) {
    qint64 bare_ns = 0, matched_ns = 0, login_ns = 0, construct_ns = 0;
    // Adds to `total` the time from before construction to the first paint; `construct`, when
    // given, gets the construction share, which stays part of the total too.
    auto once = [&](auto make, qint64& total, qint64* construct) {
        QElapsedTimer timer;
        timer.start();
        std::unique_ptr<QDialog> dialog = make();
        if (construct)
            *construct += timer.nsecsElapsed();
        FirstPaint probe;
        dialog->installEventFilter(&probe);
        dialog->show();
        while (!probe.painted && timer.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Read before the reset, so that tearing the dialog down is not counted.
        total += timer.nsecsElapsed();
        dialog.reset();
        QCoreApplication::processEvents();
    };
    for (auto _ : state) {
        once([] { return bare_dialog(); }, bare_ns, nullptr);
        once([] { return bare_dialog(4); }, matched_ns, nullptr);
        once([] { return std::make_unique<LoginDialog>(); }, login_ns, &construct_ns);
    }
    const double n = static_cast<double>(state.iterations());
    // Nanoseconds summed over n iterations become microseconds per dialog: 12,000,000 ns over 3
    // iterations give 4000.
    state.counters["bare_us"] = static_cast<double>(bare_ns) / n / 1000.0;
    state.counters["bare_7_widgets_us"] = static_cast<double>(matched_ns) / n / 1000.0;
    state.counters["login_us"] = static_cast<double>(login_ns) / n / 1000.0;
    state.counters["login_construct_us"] = static_cast<double>(construct_ns) / n / 1000.0;
    // The iteration count cancels out, so the totals divide directly: 18 ms against 6 ms gives 3.
    // The divisor is the three-widget dialog, not the one with seven.
    state.counters["ratio"] = static_cast<double>(login_ns) / static_cast<double>(bare_ns);
}

} // namespace

BENCHMARK(BM_FirstPaintRatio)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BareDialogFirstPaint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoginDialogFirstPaint)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    // Must come before the QApplication, which loads its platform plugin on construction. A value
    // set by the caller wins; an empty one counts as unset.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
