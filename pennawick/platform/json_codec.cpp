#include "platform/json_codec.h"

#include "core/errors.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>
#include <string>

namespace pennawick::json {

namespace {

using Json = nlohmann::ordered_json;

std::string utf8(const QString& s) {
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), static_cast<size_t>(b.size()));
}

Json toJson(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null: return Json(nullptr);
    case Value::Type::Bool: return Json(v.toBool());
    case Value::Type::Integer: return Json(static_cast<std::int64_t>(v.toInteger()));
    case Value::Type::Double: {
        const double d = v.toDouble();
        if (!std::isfinite(d)) throw AppException(QStringLiteral("Converting object to an encodable object failed: ") + formatDouble(d));
        return Json(d);
    }
    case Value::Type::String: return Json(utf8(v.toString()));
    case Value::Type::Map: {
        Json o = Json::object();
        for (const auto& [k, val] : v.toMap()) o[utf8(k)] = toJson(val);
        return o;
    }
    case Value::Type::List: {
        Json a = Json::array();
        for (const auto& val : v.toList()) a.push_back(toJson(val));
        return a;
    }
    case Value::Type::Timestamp:
    case Value::Type::ServerTimestamp:
        break;
    }
    throw AppException(QStringLiteral("Converting object to an encodable object failed: ") + v.textForm());
}

// Deeper than any document of ours; keeps a hostile reply from exhausting the stack or memory.
constexpr int kMaxDepth = 64;

constexpr qsizetype kMaxMessageChars = 200;

QString depthMessage() { return QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth); }

// Builds the value while the parser reads, so a text nested too deep is refused at the first
// level past the limit rather than after the whole text is read into a tree.
class ValueBuilder {
public:
    using string_t = Json::string_t;
    using binary_t = Json::binary_t;

    std::optional<Value> root;
    QString error;

    bool null() { return put(Value()); }
    bool boolean(bool b) { return put(Value(b)); }
    bool number_integer(Json::number_integer_t i) { return put(Value(static_cast<qint64>(i))); }
    bool number_unsigned(Json::number_unsigned_t u) {
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return put(Value(static_cast<double>(u)));
        return put(Value(static_cast<qint64>(u)));
    }
    bool number_float(Json::number_float_t d, const string_t&) { return put(Value(d)); }
    bool string(string_t& t) { return put(Value(QString::fromStdString(t))); }
    bool binary(binary_t&) { return put(Value()); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool key(string_t& k) {
        m_stack.back().key = QString::fromStdString(k);
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // "[json.exception.parse_error.101] parse error at ...": the part after the tag.
        error = QString::fromUtf8(e.what());
        if (error.startsWith(QLatin1Char('['))) {
            const auto end = error.indexOf(QLatin1String("] "));
            if (end > 0) error = error.mid(end + 2);
        }
        // The message quotes the token it stopped at, which a hostile text makes as long as itself.
        if (error.size() > kMaxMessageChars) error = error.left(kMaxMessageChars) + QStringLiteral("…");
        return false;
    }

private:
    struct Frame {
        bool isMap;
        ValueMap map;
        ValueList list;
        QString key;
    };

    bool deepEnough() {
        if (static_cast<int>(m_stack.size()) <= kMaxDepth) return true;
        error = depthMessage();
        return false;
    }
    bool put(Value v) {
        if (!deepEnough()) return false;
        if (m_stack.empty()) {
            root = std::move(v);
        } else if (Frame& top = m_stack.back(); top.isMap) {
            top.map.insert(top.key, std::move(v));  // a repeated key keeps its place, the last value wins
        } else {
            top.list.push_back(std::move(v));
        }
        return true;
    }
    bool open(bool isMap) {
        if (!deepEnough()) return false;
        m_stack.push_back(Frame{isMap, {}, {}, {}});
        return true;
    }
    bool close() {
        Frame f = std::move(m_stack.back());
        m_stack.pop_back();
        return put(f.isMap ? Value(std::move(f.map)) : Value(std::move(f.list)));
    }

    std::vector<Frame> m_stack;
};

}  // namespace

QByteArray encode(const Value& v) {
    std::string s;
    try {
        s = toJson(v).dump();
    } catch (const Json::exception& e) {
        throw AppException(QStringLiteral("Converting object to an encodable object failed: ") + QString::fromUtf8(e.what()));
    }
    return QByteArray(s.data(), static_cast<qsizetype>(s.size()));
}

Value decode(const QByteArray& text) {
    ValueBuilder builder;
    bool ok = false;
    try {
        ok = Json::sax_parse(text.constBegin(), text.constEnd(), &builder);
    } catch (const Json::exception& e) {
        throw FormatException(QString::fromUtf8(e.what()));
    }
    if (!ok || !builder.root) throw FormatException(builder.error.isEmpty() ? QStringLiteral("not JSON") : builder.error);
    return std::move(*builder.root);
}

}  // namespace pennawick::json
