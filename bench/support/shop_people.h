#pragma once
// Customers of a delivery shop for the benchmarks: names, streets and areas drawn from large pools (a few
// thousand surnames, Greek and Latin-typed, hundreds of first names, thousands of streets, hundreds of
// areas), common names and busy streets more often than rare ones, so that a new order resembles a handful
// of earlier customers as it does in a real shop. Deterministic for a given seed.
#include <QString>
#include <QStringList>
#include <random>

namespace benchdata {

struct person {
    QString onoma;      // first name
    QString epiueto;    // surname
    QString street;     // street and number, in capitals as the ERP keeps it
    QString area;
    QString mobile;     // 69xxxxxxxx
};

class shop_people {
public:
    explicit shop_people(unsigned seed = 20240315);
    // A person drawn from the pools.
    person draw();
    int first_names() const { return int(first_.size()); }
    int surnames() const { return int(surnames_.size()); }
    int streets() const { return int(streets_.size()); }
    int areas() const { return int(areas_.size()); }

private:
    int pick(int n, double skew);  // 0..n-1, small indices more often as skew grows
    std::mt19937 rng_;
    QStringList first_, surnames_, streets_, areas_;
    QStringList latin_first_, latin_surnames_;
};

// Greek letters in the Latin spelling a customer types into a delivery service ("ΓΙΩΡΓΟΣ" → "Giorgos").
QString latin_spelling(const QString& greek);

} // namespace benchdata
