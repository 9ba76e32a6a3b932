// SPDX-License-Identifier: MIT
#include "SelfTestPdf.h"

#include "ResultGrid.h"
#include "SelfTestWording.h"
#include "VerdictBanner.h"

#include <QDir>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>

#include <algorithm>

namespace {
// Lays out the self-test report on A4 pages and writes it through QPdfWriter. SelfTestPdf::write
// checks that the file can be opened, starts the painter, then passes one PageCursor through the
// draw functions in page order. The cursor holds the vertical position they share: a block draws
// at the current y and moves it down. Blocks painted directly with the painter must advance the
// cursor themselves, which line, row and paragraph do on their own. Coordinates are in units of
// 1/300 inch.
constexpr int kResolution = 300; // dots per inch of the page's coordinates
constexpr int kHistogramBins = 20;

// Truncates to whole units: mm(2) is 2 * 300 / 25.4 = 23.6, so 23, and mm(80) is 944. Sizes are
// right only while the writer uses kResolution too.
int mm(double millimetres) {
    return int(millimetres * kResolution / 25.4);
}

QString dateText(const QDateTime& when) {
    return when.toUTC().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'"));
}

QString orDash(const QString& text) {
    return text.isEmpty() ? QStringLiteral("—") : text;
}

// Writes the page top to bottom; starts a new page when the next block does not fit.
class PageCursor {
public:
    // The painter must already be active on the writer, since the page size is read from its
    // viewport here and kept for every page.
    PageCursor(QPdfWriter& writer, QPainter& painter)
        : m_writer(writer)
        , m_painter(painter)
        , m_width(painter.viewport().width())
        , m_height(painter.viewport().height()) {}

    int width() const { return m_width; }
    int y() const { return m_y; }
    void advance(int height) { m_y += height; }
    // Sets the painter up for a line of text in this size and makes room for it; its height.
    int startTextLine(int pointSize, bool bold) {
        // Measured against the writer below, so the height is in the page's units and not the
        // screen's. The call may start a new page, so callers read m_y after it, and they advance
        // m_y themselves.
        QFont font(QStringLiteral("DejaVu Sans"));
        font.setPointSize(pointSize);
        font.setBold(bold);
        m_painter.setFont(font);
        const int height = QFontMetrics(font, &m_writer).height();
        ensureRoom(height);
        m_painter.setPen(Qt::black);
        return height;
    }

    void ensureRoom(int height) {
        // A block taller than the page stays on a fresh page, where m_y is 0; without that test it
        // would leave a blank page behind. On a page 3000 units high, 200 more at 2900 makes 3100
        // and starts a new one.
        if (m_y + height > m_height && m_y > 0) {
            m_writer.newPage();
            m_y = 0;
        }
    }
    // A text that may need several lines (a note of up to a thousand characters), wrapped at
    // the page's width; a new page when it does not fit.
    void paragraph(const QString& text) {
        startTextLine(10, false);
        const QRect bounds =
            m_painter.boundingRect(QRect(0, 0, m_width, m_height), Qt::TextWordWrap, text);
        ensureRoom(bounds.height());
        m_painter.drawText(QRect(0, m_y, m_width, bounds.height()),
                           Qt::AlignLeft | Qt::TextWordWrap, text);
        m_y += bounds.height();
    }
    void line(const QString& text, int pointSize = 10, bool bold = false) {
        const int height = startTextLine(pointSize, bold);
        m_painter.drawText(QRect(0, m_y, m_width, height), Qt::AlignLeft | Qt::AlignVCenter, text);
        m_y += height;
    }

    // Two columns: a narrow one at the left edge, the rest from `split`.
    void row(const QString& left, const QString& right, int split, bool bold = false) {
        const int height = startTextLine(10, bold);
        m_painter.drawText(QRect(0, m_y, split, height), Qt::AlignLeft | Qt::AlignVCenter, left);
        m_painter.drawText(QRect(split, m_y, m_width - split, height),
                           Qt::AlignLeft | Qt::AlignVCenter, right);
        m_y += height;
    }

private:
    QPdfWriter& m_writer;
    QPainter& m_painter;
    int m_width;
    int m_height;
    int m_y = 0;
};

void drawIdentity(PageCursor& page, const SelfTestResult& result, const ReportIdentity& id) {
    page.line(QStringLiteral("Test automatique des voies"), 18, true);
    page.advance(mm(2));
    page.line(QStringLiteral("Carte : %1").arg(orDash(id.board.product)));
    page.line(QStringLiteral("Chemin : %1").arg(orDash(id.board.path)));
    page.line(QStringLiteral("Numéro de série : %1").arg(orDash(id.board.serialNumber)));
    page.line(QStringLiteral("Port physique : %1").arg(orDash(id.board.physicalPort)));
    page.line(QStringLiteral("Début : %1").arg(dateText(result.started)));
    page.line(QStringLiteral("Fin : %1").arg(dateText(result.finished)));
    page.line(QStringLiteral("Outil : %1 %2").arg(id.toolName, id.toolVersion));
    page.paragraph(QStringLiteral("Note : %1").arg(orDash(id.note)));
    page.line(QStringLiteral("Délai par étape : %1 ms, répétitions : %2")
                  .arg(result.timeoutMs)
                  .arg(result.repeat));
    page.line(SelfTestWording::sequence(result));
    page.advance(mm(4));
}

void drawVerdict(PageCursor& page, QPainter& painter, const SelfTestResult& result) {
    const QRect banner(0, page.y(), mm(90), mm(16));
    VerdictBanner::paintBanner(painter, banner, result.pass());
    page.advance(banner.height() + mm(2));
    page.line(SelfTestWording::summary(result), 12, true);
    const QString reason = SelfTestWording::endReason(result);
    if (!reason.isEmpty())
        page.line(reason, 12, true);
    page.line(SelfTestWording::latency(result.latency));
    page.advance(mm(4));
}

void drawGrid(PageCursor& page, QPainter& painter, const SelfTestResult& result) {
    const int side = mm(80);
    const int label = mm(7);
    // Must come before page.y() is read below, since it may reset it to 0. It asks for the same
    // sum the block advances by at the end: 944 + 82 + 47 = 1073 units.
    page.ensureRoom(side + label + mm(4));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(6);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const int top = page.y() + label;
    const qreal pitch = side / 16.0;
    for (int i = 0; i < 16; ++i) {
        // Columns are labelled 0 to 15 and rows by multiples of 16, so the two labels add up to a
        // channel number: row 48 and column 5 give 53.
        painter.drawText(QRectF(label + i * pitch, page.y(), pitch, label), Qt::AlignCenter,
                         QString::number(i));
        painter.drawText(QRectF(0, top + i * pitch, label - mm(1), pitch),
                         Qt::AlignRight | Qt::AlignVCenter, QString::number(i * 16));
    }
    ResultGrid::paintCells(painter, QRectF(label, top, side, side), result.channels);
    page.advance(side + label + mm(4));
}

void drawFaults(PageCursor& page, const SelfTestResult& result) {
    QList<ChannelResult> faulty;
    for (const ChannelResult& channel : result.channels) {
        // Untested channels count here as well, so a result that still holds some lists them too.
        if (channel.status != ChannelStatus::Ok)
            faulty << channel;
    }
    page.line(QStringLiteral("Voies en défaut"), 13, true);
    if (faulty.isEmpty()) {
        page.line(QStringLiteral("Aucune"));
    } else {
        page.row(QStringLiteral("Voie"), QStringLiteral("Diagnostic"), mm(20), true);
        for (const ChannelResult& channel : faulty)
            page.row(QString::number(channel.channel), SelfTestWording::diagnosis(channel), mm(20));
    }
    page.advance(mm(4));
}

void drawHistogram(PageCursor& page, QPainter& painter, const LatencyStats& latency) {
    page.line(QStringLiteral("Histogramme des latences"), 13, true);
    if (latency.samplesMs.isEmpty()) {
        page.line(QStringLiteral("Aucune mesure"));
        return;
    }
    const QList<int> bins = SelfTestPdf::histogram(latency.samplesMs, kHistogramBins);
    // The lower bound of 1 keeps the divisor of the bar heights from being zero.
    const int highest = std::max(1, *std::max_element(bins.begin(), bins.end()));
    const int height = mm(45);
    const int axis = mm(6);
    page.ensureRoom(height + axis);
    const int left = mm(12);
    const int width = std::min(page.width() - left, mm(150));
    const int top = page.y();
    const qreal barWidth = qreal(width) / bins.size();
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(40, 90, 170));
    for (int i = 0; i < bins.size(); ++i) {
        const qreal barHeight = qreal(height) * bins[i] / highest;
        // One unit taken off each side leaves a gap of 2 between neighbouring bars. Heights scale
        // to the fullest bin: with a highest count of 10, a bin of 5 gets 531 * 5 / 10 = 265.5
        // units.
        painter.drawRect(
            QRectF(left + i * barWidth + 1, top + height - barHeight, barWidth - 2, barHeight));
    }
    // The bars were drawn with no pen, so the axes and labels would not show without this.
    painter.setPen(Qt::black);
    painter.setBrush(Qt::NoBrush);
    painter.drawLine(left, top + height, left + width, top + height);
    painter.drawLine(left, top, left, top + height);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(7);
    painter.setFont(font);
    const double lo = *std::min_element(latency.samplesMs.begin(), latency.samplesMs.end());
    const double hi = *std::max_element(latency.samplesMs.begin(), latency.samplesMs.end());
    painter.drawText(QRect(0, top, left - mm(1), axis), Qt::AlignRight | Qt::AlignTop,
                     QString::number(highest));
    painter.drawText(QRect(left, top + height, width / 2, axis), Qt::AlignLeft | Qt::AlignVCenter,
                     SelfTestWording::milliseconds(lo));
    painter.drawText(QRect(left + width / 2, top + height, width / 2, axis),
                     Qt::AlignRight | Qt::AlignVCenter, SelfTestWording::milliseconds(hi));
    page.advance(height + axis);
}
} // namespace

// Each sample is placed by its share of the span. For 1, 2 and 3 ms in 2 bins the span is 2: 1
// falls in bin 0, 2 in bin 0.5 * 2 = 1, and 3 gives 2, which is clamped to 1, so the counts are 1
// and 2. A bin count below 1 is taken as 1, and no samples give all zeros.
QList<int> SelfTestPdf::histogram(const QList<double>& samplesMs, int bins) {
    QList<int> counts(std::max(1, bins), 0);
    if (samplesMs.isEmpty())
        return counts;
    const auto [lo, hi] = std::minmax_element(samplesMs.begin(), samplesMs.end());
    const double span = *hi - *lo;
    for (double sample : samplesMs) {
        // With all samples equal the span is 0 and they go to bin 0, which avoids a division by
        // zero.
        int bin = span > 0 ? int((sample - *lo) / span * counts.size()) : 0;
        counts[std::clamp(bin, 0, int(counts.size()) - 1)] += 1;
    }
    return counts;
}

// On failure returns false and puts a French message in *error, which must not be null; on success
// *error is left as it was.
bool SelfTestPdf::write(const QString& fileName, const SelfTestResult& result,
                        const ReportIdentity& identity, QString* error) {
    {
        // QPdfWriter says nothing when it cannot write: check the file first.
        QFile probe(fileName);
        // WriteOnly creates the file or empties an existing one. The enclosing block closes the
        // probe before the writer opens the same file.
        if (!probe.open(QIODevice::WriteOnly)) {
            *error = QStringLiteral("Impossible d'écrire %1 : %2")
                         .arg(QDir::toNativeSeparators(fileName), probe.errorString());
            return false;
        }
    }
    QPdfWriter writer(fileName);
    writer.setResolution(kResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                     QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter));
    writer.setTitle(QStringLiteral("Test automatique des voies"));
    writer.setCreator(QStringLiteral("%1 %2").arg(identity.toolName, identity.toolVersion));
    QPainter painter;
    if (!painter.begin(&writer)) {
        *error =
            QStringLiteral("Impossible de créer le PDF %1").arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    PageCursor page(writer, painter);
    drawIdentity(page, result, identity);
    drawVerdict(page, painter, result);
    drawGrid(page, painter, result);
    drawHistogram(page, painter, result.latency);
    // Sets the fault list apart from the histogram, which returns without a gap of its own when
    // there are no samples. Coming last, the list can run over further pages without moving the
    // other blocks.
    page.advance(mm(6));
    drawFaults(page, result);
    // Ended by hand to learn whether finishing the document worked; the destructor would give no
    // result.
    if (!painter.end()) {
        *error = QStringLiteral("Impossible de terminer le PDF %1")
                     .arg(QDir::toNativeSeparators(fileName));
        return false;
    }
    return true;
}
