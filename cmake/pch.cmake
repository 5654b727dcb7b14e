# Precompiled headers: most of a translation unit's time is spent reading Qt's headers again. Each
# library precompiles the Qt and standard headers its layer may use; the tests share two precompiled
# headers (with and without widgets) through REUSE_FROM, so the thirty test programs build them twice
# in all. Every source still includes what it uses: the precompiled header only speeds the build.
option(VANTOREL_PCH "Precompile the Qt headers" ON)

set(VANTOREL_PCH_CORE
  <algorithm> <atomic> <functional> <memory> <optional> <utility> <vector>
  <QCoreApplication> <QDateTime> <QDir> <QFile> <QFileInfo> <QList> <QObject> <QString> <QStringList>
  <QVariant>)
set(VANTOREL_PCH_WIDGETS ${VANTOREL_PCH_CORE}
  <QApplication> <QBoxLayout> <QFont> <QLabel> <QLineEdit> <QPainter> <QPointer> <QPushButton> <QTimer>
  <QWidget>)

# vantorel_precompile(target CORE|WIDGETS)
function(vantorel_precompile target kind)
  if(VANTOREL_PCH)
    target_precompile_headers(${target} PRIVATE ${VANTOREL_PCH_${kind}})
  endif()
endfunction()

# vantorel_precompile_like(target from): reuses the precompiled header of another target built with the
# same flags.
function(vantorel_precompile_like target from)
  if(VANTOREL_PCH)
    target_precompile_headers(${target} REUSE_FROM ${from})
  endif()
endfunction()
