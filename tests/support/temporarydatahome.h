#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

// Points the per-user data folder at a fresh temporary folder for the
// lifetime of the object, so a test starts without settings and never touches
// a real user's. On Windows the program follows XDG_DATA_HOME under Qt's test
// mode, which every test turns on there (testmode.cpp).
struct TemporaryDataHome
{
    TemporaryDataHome();
    ~TemporaryDataHome();
    TemporaryDataHome(const TemporaryDataHome &) = delete;
    TemporaryDataHome &operator=(const TemporaryDataHome &) = delete;

    bool isValid() const { return dir.isValid(); }
    QString path() const { return dir.path(); }

    QTemporaryDir dir;
    QByteArray previous;
    bool wasSet = false;
};

// The settings file the program reads, where the program itself looks for it.
QString settingsFilePath();
