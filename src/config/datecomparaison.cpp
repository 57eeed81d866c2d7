/*
 * Converts between the stored 32-bit comparison count, local dates and the texts shown, and works
 * out what a run compares with. Stored values are read as text and cut to their low 32 bits.
 * Chosen moments are clamped into 0 to 4294967295 and never pass now. A clock set back, or a
 * gained UTC offset, moves the compared moments.
 */
#include "config/datecomparaison.h"

#include <QCoreApplication>
#include <QDateTime>
#include <limits>

namespace {

constexpr qint64 compteMax = std::numeric_limits<quint32>::max();

} // namespace

quint32 compteDateStocke(const QVariant &valeur)
{
    bool ok = false;
    const qulonglong nombre = valeur.toString().trimmed().toULongLong(&ok);
    if (!ok)
        return 0;
    // A stored 4294967301 (2^32 + 5) keeps only its low 32 bits and reads as 5.
    return static_cast<quint32>(nombre & 0xFFFFFFFFu);
}

QString texteDernierTransfert(quint32 compte)
{
    if (compte == 0)
        return QCoreApplication::translate("FenPrincipale", "Dernier transfert: jamais");
    const QDateTime moment = QDateTime::fromSecsSinceEpoch(compte);
    return QCoreApplication::translate("FenPrincipale", "Dernier transfert: le ") +
           moment.toString(QStringLiteral("dd/MM/yyyy 'à' hh:mm"));
}

QDate datePremiereComparaison()
{
    return QDateTime::fromSecsSinceEpoch(0).date();
}

QDate dateDerniereComparaison()
{
    return QDateTime::fromSecsSinceEpoch(compteMax).date();
}

quint32 compteDepuisDateLocale(const QDate &date, const QTime &heure)
{
    if (!date.isValid() || !heure.isValid())
        return 0;
    const QDateTime moment(date, heure);
    qint64 secondes = moment.toSecsSinceEpoch();
    if (!moment.isValid()) {
        // A local time skipped by a daylight-saving change: read it with the
        // offset in force just before the change, as a clock not yet moved would.
        const qint64 naif = QDateTime(date, heure, Qt::UTC).toSecsSinceEpoch();
        // The offset a day earlier is the one before the change. For example, 02:30 skipped on a
        // UTC+1 to UTC+2 night gives naif minus 3600, which is 02:30 as read at UTC+1.
        secondes = naif - QDateTime::fromSecsSinceEpoch(naif - 86400).offsetFromUtc();
    }
    if (secondes < 0)
        return 0;
    if (secondes > compteMax)
        return static_cast<quint32>(compteMax);
    return static_cast<quint32>(secondes);
}

quint32 compteChoisi(const QDate &date, const QTime &heure, quint32 maintenant)
{
    return qMin(compteDepuisDateLocale(date, heure), maintenant);
}

quint32 dateApresChangementHeure(quint32 date, int decalageALaDate, int decalageMaintenant)
{
    // With an offset of 3600 at the date and 7200 now, gagne is 3600 and the date moves an hour
    // back, never below 0. A lost offset leaves it as it is.
    const qint64 gagne = qint64(decalageMaintenant) - decalageALaDate;
    if (gagne <= 0)
        return date;
    return static_cast<quint32>(qMax<qint64>(0, qint64(date) - gagne));
}

DatesTransfert datesTransfert(quint32 dateStockee, quint32 maintenant)
{
    DatesTransfert dates;
    dates.horlogeReculee = dateStockee > maintenant;
    dates.fichiers = dates.horlogeReculee ? 0 : dateStockee;
    dates.annees = dates.horlogeReculee ? maintenant : dateStockee;
    return dates;
}
