#include "platform/json_codec.h"

#include "core/errors.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>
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

// Deeper than any document of ours; keeps a hostile reply from exhausting the stack.
constexpr int kMaxDepth = 64;

Value fromJson(const Json& j, int depth = 0) {
    if (depth > kMaxDepth) throw FormatException(QStringLiteral("JSON nested deeper than %1 levels").arg(kMaxDepth));
    switch (j.type()) {
    case Json::value_t::null: return Value();
    case Json::value_t::boolean: return Value(j.get<bool>());
    case Json::value_t::number_integer: return Value(j.get<std::int64_t>());
    case Json::value_t::number_unsigned: {
        const auto u = j.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return Value(static_cast<double>(u));
        return Value(static_cast<std::int64_t>(u));
    }
    case Json::value_t::number_float: return Value(j.get<double>());
    case Json::value_t::string: return Value(QString::fromStdString(j.get<std::string>()));
    case Json::value_t::object: {
        ValueMap m;
        for (const auto& [k, val] : j.items()) m.insert(QString::fromStdString(k), fromJson(val, depth + 1));
        return Value(std::move(m));
    }
    case Json::value_t::array: {
        ValueList l;
        l.reserve(j.size());
        for (const auto& val : j) l.push_back(fromJson(val, depth + 1));
        return Value(std::move(l));
    }
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return Value();
}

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
    try {
        return fromJson(Json::parse(text.constBegin(), text.constEnd()));
    } catch (const Json::exception& e) {
        // "[json.exception.parse_error.101] parse error at ...": the part after the tag.
        QString message = QString::fromUtf8(e.what());
        if (message.startsWith(QLatin1Char('['))) {
            const auto end = message.indexOf(QLatin1String("] "));
            if (end > 0) message = message.mid(end + 2);
        }
        throw FormatException(message);
    }
}

}  // namespace pennawick::json
