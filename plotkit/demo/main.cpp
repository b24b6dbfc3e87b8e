// Writes a PNG of the sample chart: plotkit_demo [out.png] [width height]
#include <QApplication>

#include <cstdio>
#include <cstdlib>

#include "plotkit/demo/sample_chart.h"
#include "plotkit/plotkit.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("plotkit_demo.png");
    const int w = argc > 3 ? std::atoi(argv[2]) : 1600;
    const int h = argc > 3 ? std::atoi(argv[3]) : 900;
    if (w <= 0 || h <= 0) {
        std::fprintf(stderr, "plotkit_demo: bad size %dx%d\n", w, h);
        return 2;
    }

    plotkit::set_options({true, plotkit::color("#07070c"), plotkit::color("#cfcfe0")});
    plotkit::PlotGrid grid;
    grid.resize(w, h);
    auto chart = plotkit::sample::build_chart(grid);
    // A few ticks through the per-tick path, as the desk would deliver them.
    const double last = chart->rows.back()[4];
    for (double d : {1.25, -0.75, 2.5}) chart->tick(last + d);

    if (!grid.save_png(out, QSize(w, h))) {
        std::fprintf(stderr, "plotkit_demo: could not write %s\n", out.toLocal8Bit().constData());
        return 1;
    }
    std::printf("wrote %s (%dx%d)\n", out.toLocal8Bit().constData(), w, h);
    return 0;
}
