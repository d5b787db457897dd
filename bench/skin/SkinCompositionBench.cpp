// Cost of one full window composition (skin frame + empty content) against a single
// window-sized drawImage, at the main window's start-up size and at a large size.
#include "skin/CPNGDialog.h"

#include <QApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

// An 800 x 600 skin like the main window's: opaque rim with a soft shadow, empty middle.
QImage MakeSkin() {
    QImage skin(800, 600, QImage::Format_ARGB32_Premultiplied);
    skin.fill(Qt::transparent);
    QPainter g(&skin);
    g.setRenderHint(QPainter::Antialiasing);
    g.setPen(QPen(QColor(30, 30, 40, 230), 10));
    g.drawRoundedRect(QRectF(5, 5, 790, 590), 12, 12);
    g.setPen(QPen(QColor(0, 0, 0, 60), 2));
    g.drawRoundedRect(QRectF(1, 1, 798, 598), 14, 14);
    return skin;
}

void ApplyRange(benchmark::internal::Benchmark* b) {
    b->Args({670, 510})->Args({1950, 1110})->Unit(benchmark::kMicrosecond);
}

void BM_ComposeMainWindowSkin(benchmark::State& state) {
    CPNGDialog window(102, -1, 0, 0, 0, 0, false);
    const auto skin = LoadPngResource(129);
    window.m_pSkin = std::make_unique<QImage>(skin ? *skin : MakeSkin());
    window.SliceSkin(15, 15, 15, 15);
    window.resize(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        window.UpdateLayered();
        benchmark::DoNotOptimize(window.BackBuffer().constBits());
    }
    state.SetLabel(skin ? "artwork 129" : "generated skin");
}
BENCHMARK(BM_ComposeMainWindowSkin)->Apply(ApplyRange);

// The popups' configuration: the centre is stretched too.
void BM_ComposePanelSkinWithCentre(benchmark::State& state) {
    CPNGDialog window(132, -1, 0, 0, 0, 0, true);
    window.m_pSkin = std::make_unique<QImage>(MakeSkin().copy(0, 0, 300, 300));
    window.SliceSkin(50, 20, 15, 15);
    window.resize(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        window.UpdateLayered();
        benchmark::DoNotOptimize(window.BackBuffer().constBits());
    }
}
BENCHMARK(BM_ComposePanelSkinWithCentre)->Apply(ApplyRange);

// Reference: one QPainter drawImage of a window-sized ARGB image.
void BM_DrawWindowSizedImage(benchmark::State& state) {
    const QSize size(int(state.range(0)), int(state.range(1)));
    QImage source(size, QImage::Format_ARGB32_Premultiplied);
    source.fill(QColor(40, 80, 120, 200));
    QImage target(size, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::transparent);
    for (auto _ : state) {
        QPainter p(&target);
        p.drawImage(0, 0, source);
        p.end();
        benchmark::DoNotOptimize(target.constBits());
    }
}
BENCHMARK(BM_DrawWindowSizedImage)->Apply(ApplyRange);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
