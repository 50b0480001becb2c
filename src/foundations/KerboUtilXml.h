#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
