#pragma once
// Tests: a piece of work run as another user, for what root is never refused (a file or folder
// the user may not write). Run as root only: a child process drops to the user, runs it and
// hands its text back.

#include <QByteArray>
#include <QString>

#include <functional>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

// The user nobody, uid and gid 65534 on Linux systems.
constexpr uid_t kUsuarioSemPrivilegio = 65534;

// The login name of a user, as the program's lines say it; its number when it has none.
inline QString NomeDoUsuario(uid_t AUid)
{
    const passwd* pw = ::getpwuid(AUid);
    return pw ? QString::fromLocal8Bit(pw->pw_name) : QString::number(AUid);
}

// What ATrabalho gives, run in a child as AUsuario (gid the same number, no other group); this
// process's own user runs it here. Anything the child cannot do (drop to the user, hand the text
// back) gives a text beginning "[filho]".
inline QString ExecutarComo(uid_t AUsuario, const std::function<QString()>& ATrabalho)
{
    if (AUsuario == ::geteuid())
        return ATrabalho();
    int canal[2];
    if (::pipe(canal) != 0)
        return QStringLiteral("[filho] sem canal");
    const pid_t filho = ::fork();
    if (filho == 0) {
        ::close(canal[0]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(AUsuario) != 0 || ::setuid(AUsuario) != 0)
            ::_exit(3);
        const QByteArray texto = ATrabalho().toUtf8();
        qsizetype feito = 0;
        while (feito < texto.size()) {
            const ssize_t n = ::write(canal[1], texto.constData() + feito, size_t(texto.size() - feito));
            if (n <= 0)
                ::_exit(4);
            feito += n;
        }
        ::_exit(0);
    }
    ::close(canal[1]);
    QByteArray texto;
    char bloco[4096];
    for (ssize_t n; (n = ::read(canal[0], bloco, sizeof bloco)) > 0;)
        texto.append(bloco, n);
    ::close(canal[0]);
    int estado = 0;
    if (filho < 0 || ::waitpid(filho, &estado, 0) != filho || !WIFEXITED(estado) || WEXITSTATUS(estado) != 0)
        return QStringLiteral("[filho] terminou com %1").arg(estado);
    return QString::fromUtf8(texto);
}

}  // namespace testsupport
