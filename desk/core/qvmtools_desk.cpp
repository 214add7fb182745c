/*
 * Holds four separate desk helpers. The only state is the rate gate's last accepted time, a
 * function-local static that slow_enough and reset_slow_enough share. The scrambler shifts each
 * character within whichever of two code ranges holds it. The column fitter spreads the grid's
 * spare width, or its shortfall, evenly over the visible columns.
 */
#include "desk/core/qvmtools_desk.h"

#include "common/qvmclock.h"
#include "common/qvmtools_text.h"

#include <cmath>
#include <malloc.h>

namespace {
double& last_accepted()
{
    static double t = 0;
    return t;
}
}

bool slow_enough()
{
    const double now = now_day_count();
    if ((now - last_accepted()) * 10000000.0 <= 50.0)
        return false;
    last_accepted() = now;
    return true;
}

void reset_slow_enough() { last_accepted() = 0; }

// malloc_trim with a pad of 0 asks the allocator to keep no spare space at the top of the heap.
void free_memory() { ::malloc_trim(0); }

namespace {
struct shift_range {
    char32_t first, count;
};
constexpr shift_range ranges[] = {{0x21, 94}, {0x370, 144}};
}

QString shift_crypt(const QString& text, const QString& key, unsigned char reverse)
{
    if (key.isEmpty())
        return text;
    const QList<uint> k = key.toUcs4();
    QList<uint> chars = text.toUcs4();
    for (qsizetype i = 0; i < chars.size(); ++i) {
        const uint c = chars[i];
        for (const shift_range& r : ranges) {
            if (c < r.first || c >= r.first + r.count)
                continue;
            // The key is not empty here, so the modulo is defined. Example: key "A" (code 65) and
            // character "a" at position 0 give move (65+0+1)%94 = 66 and pos 0x61-0x21 = 64.
            // Forward gives (64+66)%94 = 36, which is 0x21+36, "E". Backward gives (36-66+94)%94 =
            // 64 again. The move stays below count, so adding count once keeps the backward
            // difference non-negative.
            const qint64 move = (qint64(k[i % k.size()]) + i + 1) % r.count;
            const qint64 pos = qint64(c - r.first);
            // Only reverse == 1 moves backward; any other value moves forward.
            const qint64 moved = reverse == 1 ? (pos - move + r.count) % r.count : (pos + move) % r.count;
            chars[i] = uint(r.first + moved);
            break;
        }
    }
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(chars.constData()), chars.size());
}

QList<int> autofit_widths(const QList<int>& widths, const QList<bool>& hidden, const grid_metrics& g)
{
    const int n = int(widths.size());
    if (n == 0)
        return widths;
    int sum = 0, v = 0;
    for (int i = 0; i < n; ++i)
        if (!hidden.value(i)) {
            sum += widths[i];
            ++v;
        }
    // Columns would become narrower than about 40 pixels.
    if (v == 0 || v * 40 > g.grid_width)
        return widths;
    if (g.column_lines)
        sum += v;
    int available = g.grid_width - g.scroll_bar_width;
    if (g.indicator)
        available -= g.column_lines ? 12 : 11;
    available -= g.single_border;
    QList<int> out = widths;
    if (available > sum) {
        const int add = (available - sum) / v;
        for (int i = 0; i < n; ++i)
            if (!hidden.value(i))
                out[i] += add;
    } else if (available < sum) {
        // The remainder is tested against every column, hidden ones included, as the grid has always done.
        const int take = (sum - available) / v + ((sum - available) % n != 0 ? 1 : 0);
        // Example: sum 303 (300 of widths plus 3 column lines) against 290 available leaves a
        // shortfall of 13. That gives 13/3 = 4, and 13 % 3 is not 0, so each visible column loses
        // 5.
        for (int i = 0; i < n; ++i)
            if (!hidden.value(i))
                out[i] -= take;
    }
    return out;
}
