#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The one place where messages would be turned into another native form; returns the text unchanged.
QString TextoParaNativo(const QString& s);
