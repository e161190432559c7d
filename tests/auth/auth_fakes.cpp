#include "auth_fakes.h"

namespace auth_testing {

LogCatcher* LogCatcher::s_current = nullptr;

LogCatcher::LogCatcher(const char* category) : m_category(category) {
    QLoggingCategory::setFilterRules(QStringLiteral("%1.debug=true").arg(QLatin1String(category)));
    s_current = this;
    m_previous = qInstallMessageHandler(&LogCatcher::handler);
}

LogCatcher::~LogCatcher() {
    qInstallMessageHandler(m_previous);
    s_current = nullptr;
    QLoggingCategory::setFilterRules(QString());
}

void LogCatcher::handler(QtMsgType, const QMessageLogContext& context, const QString& message) {
    if (s_current && context.category && s_current->m_category == context.category) s_current->m_lines << message;
}

}  // namespace auth_testing
