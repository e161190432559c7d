// The word codec and the sentence reader, on bytes.
#include "tarnwire/errors.h"
#include "tarnwire/login.h"
#include "tarnwire/wire.h"

#include <QCryptographicHash>

#include <gtest/gtest.h>

using namespace tarnwire;

namespace {

QByteArray hex(const char* h) { return QByteArray::fromHex(h); }

// Feeds `bytes` in the given pieces and gives every sentence the reader cuts.
Reply readAll(const QByteArray& bytes, const QList<qsizetype>& pieceSizes) {
    SentenceReader reader;
    Reply out;
    qsizetype pos = 0;
    qsizetype i = 0;
    while (pos < bytes.size()) {
        // An empty piece list sends everything at once; otherwise sizes cycle, e.g. {3, 1} on 10
        // bytes gives pieces of 3, 1, 3, 1 and a clipped 2.
        const qsizetype n = pieceSizes.isEmpty() ? bytes.size() : pieceSizes[i++ % pieceSizes.size()];
        // The min clips the last piece to the bytes left, so pos may pass the end afterwards,
        // which only ends the loop.
        reader.append(QByteArrayView(bytes).sliced(pos, std::min(n, bytes.size() - pos)));
        pos += n;
        while (auto s = reader.next()) out.append(*s);
    }
    // Every fed byte must have ended up in a sentence; a trailing partial sentence or word would
    // leave bytes buffered and fail here.
    EXPECT_EQ(reader.bufferedBytes(), 0);
    return out;
}

QString repeated(QChar c, qsizetype n) { return QString(n, c); }

}  // namespace

TEST(WordLength, PrefixOfEveryClassEncodesAndDecodes) {
    const struct {
        quint64 length;
        const char* prefix;
    } cases[] = {
        {0, "00"},
        {127, "7f"},
        {128, "8080"},
        {16383, "bfff"},
        {16384, "c04000"},
        {0x1FFFFF, "dfffff"},
        {0x200000, "e0200000"},
        {0xFFFFFFF, "efffffff"},
        {0x10000000, "f010000000"},
        {0xFFFFFFFF, "f0ffffffff"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Each pair of cases sits on a class boundary, where the prefix grows by one byte, and the
        // top case is the largest length the five-byte form carries.
        const QByteArray prefix = hex(c.prefix);
        EXPECT_EQ(encodeLength(c.length).toHex(), prefix.toHex());
        // The appended "tail" shows the reader stops after the prefix and reports its size without
        // touching the following bytes.
        const auto read = readLengthFromBuffer(prefix + "tail");
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->length, c.length);
        EXPECT_EQ(read->prefixSize, prefix.size());
        // A prefix cut short is not read yet.
        EXPECT_FALSE(readLengthFromBuffer(prefix.left(prefix.size() - 1)).has_value());
    }
}

TEST(WordLength, TooLongToSend) {
    try {
        // One above the largest five-byte length, so the encoder throws instead of truncating.
        encodeLength(0x100000000ull);
        FAIL() << "no error";
    } catch (const WordTooLong& e) {
        EXPECT_STREQ(e.what(), "Word is too long. Max length is 4294967295.");
    }
}

TEST(WordLength, ReceivedFirstBytesF1ToFFAreRefused) {
    // No length class starts with these bytes, so a single byte is enough to refuse; the reader
    // does not wait for more.
    for (int b = 0xF1; b <= 0xFF; ++b) {
        SCOPED_TRACE(b);
        try {
            readLengthFromBuffer(QByteArray(1, char(b)));
            FAIL() << "no error";
        } catch (const WordTooLong& e) {
            EXPECT_STREQ(e.what(), "Received word is too long.");
        }
    }
}

TEST(WordLength, ToBytesGivesTheLowBytesMostSignificantFirst) {
    EXPECT_EQ(toBytes(0xC04000, 3), hex("c04000"));
    // Only the requested number of low bytes is kept: 0x12345678 with 2 gives 56 78, dropping 12
    // 34.
    EXPECT_EQ(toBytes(0x12345678, 2), hex("5678"));
}

TEST(Sentence, BuildsCommandAttributesInOrderThenTag) {
    // Attributes become =key=value words in the order given, including keys that start with a dot,
    // and the tag comes last as a .tag= word.
    EXPECT_EQ(buildSentence(QStringLiteral("/ip/hotspot/user/add"),
                            {{QStringLiteral("name"), QStringLiteral("AB2CD")},
                             {QStringLiteral("limit-uptime"), QStringLiteral("1h")},
                             {QStringLiteral(".proplist"), QStringLiteral(".id,name")}},
                            QStringLiteral("add-user-AB2CD")),
              (QStringList{"/ip/hotspot/user/add", "=name=AB2CD", "=limit-uptime=1h", "=.proplist=.id,name",
                           ".tag=add-user-AB2CD"}));
    // An empty tag adds no .tag word at all.
    EXPECT_EQ(buildSentence(QStringLiteral("/system/identity/print"), {}, QString()),
              QStringList{"/system/identity/print"});
    // Query words of a print.
    EXPECT_EQ(buildSentence(QStringLiteral("/ip/hotspot/user/print"),
                            {{QStringLiteral(".proplist"), QStringLiteral("name")}, {QStringLiteral("?name"), QStringLiteral("A=B")}}),
              (QStringList{"/ip/hotspot/user/print", "=.proplist=name", "?name=A=B"}));
}

TEST(Sentence, EncodesUtf8ByteCountsAndEndsWithEmptyWord) {
    // The length counts UTF-8 bytes, not characters: one QChar here takes three bytes, so the
    // prefix is 03, and the trailing 00 is the empty word ending the sentence.
    EXPECT_EQ(encodeSentence({QStringLiteral("₱")}), hex("03e282b100"));
    // The byte count is given explicitly because the closing NUL would otherwise end the C string
    // early.
    EXPECT_EQ(encodeSentence({QStringLiteral("/login"), QStringLiteral("=name=a")}),
              QByteArray("\x06/login\x07=name=a\x00", 16));
}

TEST(SentenceReader, LongWordsOfEachPrefixSizeRoundTrip) {
    // Lengths 127, 128, 16384 and 0x200000 need one-, two-, three- and four-byte prefixes
    // respectively, so every class is read back.
    const Sentence words{repeated(u'a', 127), repeated(u'b', 128), repeated(u'c', 16384),
                         repeated(u'd', 0x200000), QStringLiteral("₱")};
    const Reply got = readAll(encodeSentence(words), {});
    ASSERT_EQ(got.size(), 1);
    // The round trip must give back each word unchanged, including the multi-byte character at the
    // end.
    EXPECT_TRUE(got[0] == words);
}

TEST(SentenceReader, CutAnywhereGivesTheSameSentences) {
    // Words with one- and two-byte prefixes, multi-byte characters, and three sentences.
    const Reply reply{{QStringLiteral("!re"), QStringLiteral("=name=₱5 promo"), QStringLiteral("=on-login=") + repeated(u'x', 200)},
                      {QStringLiteral("!re"), QStringLiteral("=.id=*1")},
                      {QStringLiteral("!done"), QStringLiteral(".tag=t")}};
    QByteArray bytes;
    for (const Sentence& s : reply) bytes += encodeSentence(s);
    ASSERT_EQ(readAll(bytes, {}), reply);
    // Two pieces, split at every byte: inside prefixes, inside words, between words and sentences.
    for (qsizetype split = 1; split < bytes.size(); ++split) {
        SCOPED_TRACE(split);
        SentenceReader reader;
        reader.append(QByteArrayView(bytes).first(split));
        Reply got;
        while (auto s = reader.next()) got.append(*s);
        reader.append(QByteArrayView(bytes).sliced(split));
        while (auto s = reader.next()) got.append(*s);
        ASSERT_EQ(got, reply);
    }
    // One-byte pieces and an irregular cycle of sizes cut the stream at points the single split
    // above does not combine.
    EXPECT_EQ(readAll(bytes, {1}), reply);
    EXPECT_EQ(readAll(bytes, {3, 1, 64, 7}), reply);
}

TEST(SentenceReader, ThreeBytePrefixArrivingOneByteAtATime) {
    // A 20000-byte word is above 16383 and so needs a three-byte prefix; fed one byte at a time,
    // the reader must hold a partial prefix across calls.
    const Sentence words{QStringLiteral("!re"), QStringLiteral("=on-login=") + repeated(u'y', 20000)};
    EXPECT_EQ(readAll(encodeSentence(words), {1}), Reply{words});
}

TEST(SentenceReader, IncompleteSentenceStaysBuffered) {
    const QByteArray bytes = encodeSentence({QStringLiteral("!re"), QStringLiteral("=name=x")});
    SentenceReader reader;
    // The missing byte is the 00 end word, so every word is complete but the sentence is not.
    reader.append(QByteArrayView(bytes).first(bytes.size() - 1));  // all but the end word
    EXPECT_FALSE(reader.next().has_value());
    // Complete words are not consumed early: all bytes stay buffered until the end word arrives.
    EXPECT_EQ(reader.bufferedBytes(), bytes.size() - 1);
    reader.append(QByteArrayView(bytes).sliced(bytes.size() - 1));
    const auto s = reader.next();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, (QStringList{"!re", "=name=x"}));
    EXPECT_EQ(reader.bufferedBytes(), 0);
}

TEST(SentenceReader, EmptySentenceIsASentence) {
    // A lone 00 byte is a sentence with no words, not something to skip.
    EXPECT_EQ(readAll(QByteArray(1, '\0'), {}), Reply{Sentence{}});
}

TEST(SentenceReader, PrefixOutOfRangeInsideASentenceThrowsAndClearsTheReader) {
    SentenceReader reader;
    // After a valid "!done" sentence comes the word "!re" and then a prefix starting with F8, a
    // first byte the reader refuses.
    reader.append(encodeSentence({QStringLiteral("!done")}) + QByteArray("\x03!re\xF8\x01\x02", 7));
    ASSERT_TRUE(reader.next().has_value());
    EXPECT_THROW(reader.next(), WordTooLong);
    // The error clears the whole buffer, including the bytes after the bad prefix, so the next
    // sentence starts from clean input.
    EXPECT_EQ(reader.bufferedBytes(), 0);
    // Nothing of the bad bytes is left in the way.
    reader.append(encodeSentence({QStringLiteral("!done")}));
    const auto s = reader.next();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(*s, QStringList{"!done"});
}

// A prefix that announces more than a router ever sends is refused at once, without waiting for
// the bytes; so is a sentence that grows beyond the reply limit.
TEST(SentenceReader, WordsAndSentencesAboveTheLimits) {
    const QByteArray atLimit = encodeLength(kMaxReceivedWordBytes);
    const QByteArray aboveLimit = encodeLength(kMaxReceivedWordBytes + 1);
    {
        SentenceReader reader;
        reader.append(QByteArray("\x03!re", 4) + atLimit);
        // The prefix is read, but the word's bytes have not arrived, so a word of exactly the
        // limit is still waited for.
        EXPECT_FALSE(reader.next().has_value()) << "a word of the limit is waited for";
    }
    const struct {
        const char* name;
        QByteArray bytes;
        const char* error;
    } cases[] = {
        {"word one above the limit", QByteArray("\x03!re", 4) + aboveLimit,
         "Received word of 16777217 bytes is too long. Max length is 16777216 bytes."},
        {"five-byte prefix of 4 GiB", QByteArray("\xF0\xFF\xFF\xFF\xFF", 5),
         "Received word of 4294967295 bytes is too long. Max length is 16777216 bytes."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SentenceReader reader;
        reader.append(c.bytes);
        try {
            reader.next();
            ADD_FAILURE() << "accepted";
        } catch (const WordTooLong& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The refused bytes are not kept, so the reader can start over on new input.
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
    // Three words of the limit and a fourth that fills the sentence to the reply limit are waited
    // for; a fourth one byte longer overflows it at its prefix.
    const QByteArray word = atLimit + QByteArray(qsizetype(kMaxReceivedWordBytes), 'x');
    const QByteArray threeWords = word + word + word;
    // The fourth word's own prefix counts toward the sentence: the limit 67108864 minus three
    // words of 4 + 16777216 bytes each minus its 4-byte prefix leaves 16777200, which fills the
    // sentence exactly.
    const quint64 room = quint64(kMaxReceivedReplyBytes - threeWords.size()) - 4;
    // room + 1 is still below the word limit, so the only error it can raise is ReplyTooLong, and
    // it is raised at the prefix, before any of the word's bytes.
    for (const quint64 fourth : {room, room + 1}) {
        SCOPED_TRACE(fourth);
        SentenceReader reader;
        reader.append(threeWords + encodeLength(fourth));
        try {
            // If nothing is thrown, the length must be room; if it throws, it must be room + 1.
            EXPECT_FALSE(reader.next().has_value());
            EXPECT_EQ(fourth, room) << "accepted";
        } catch (const ReplyTooLong& e) {
            EXPECT_EQ(fourth, room + 1);
            EXPECT_STREQ(e.what(), "Received reply is too long. Max length is 67108864 bytes.");
            EXPECT_EQ(reader.bufferedBytes(), 0);
        }
    }
}

TEST(SentenceReader, MalformedUtf8IsRefused) {
    // Each range the check has, from just outside on both sides (the accepted neighbours are in
    // WellFormedUtf8Decodes).
    const char* bad[] = {
        "80",        // continuation byte first
        "bf",        // the last continuation byte first
        "c080",      // overlong NUL
        "c1bf",      // overlong: U+007F in two bytes, the top of the two-byte overlongs
        "e080af",    // overlong three-byte form
        "e09fbf",    // overlong: U+07FF in three bytes, the top of the three-byte overlongs
        "f0808080",  // overlong four-byte form
        "f08fbfbf",  // overlong: U+FFFF in four bytes, the top of the four-byte overlongs
        "eda080",    // surrogate U+D800, the bottom of the range
        "edbfbf",    // surrogate U+DFFF, the top of the range
        "edb080",    // surrogate U+DC00, the first low surrogate
        "f4908080",  // U+110000, just above U+10FFFF
        "f4bfbfbf",  // U+13FFFF, the top of what F4 can start
        "f5808080",  // lead byte out of range
        "f7bfbfbf",  // the top of the four-byte leads
        "ff",        //
        "e282",      // cut off inside the character
        "61c3",      // cut off after ASCII
        "c328",      // continuation missing
    };
    for (const char* h : bad) {
        SCOPED_TRACE(h);
        const QByteArray word = hex(h);
        SentenceReader reader;
        // The bad bytes are wrapped as one correctly framed word followed by the 00 end word, so
        // the UTF-8 check is the only thing left to reject the sentence.
        reader.append(encodeLength(quint64(word.size())) + word + QByteArray(1, '\0'));
        try {
            reader.next();
            FAIL() << "no error";
        } catch (const FormatException& e) {
            // Only the start of the message is checked, so any detail the error adds after it does
            // not matter.
            EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("FormatException: Malformed UTF-8")))
                << e.what();
        }
        // A refused word leaves nothing buffered, as with length errors.
        EXPECT_EQ(reader.bufferedBytes(), 0);
    }
}

TEST(SentenceReader, WellFormedUtf8Decodes) {
    const struct {
        const char* bytes;
        QString text;
    } cases[] = {
        {"c3a9", QStringLiteral("é")},
        {"7f", QString(QChar(0x7F))},
        {"c280", QString(QChar(0x80))},
        {"dfbf", QString(QChar(0x7FF))},
        {"e0a080", QString(QChar(0x800))},
        {"ed9fbf", QString(QChar(0xD7FF))},
        {"ee8080", QString(QChar(0xE000))},
        {"efbfbf", QString(QChar(0xFFFF))},
        {"f0908080", QString::fromUcs4(U"\U00010000", 1)},
        {"e282b1", QStringLiteral("₱")},
        {"f09f9880", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"f48fbfbf", QString::fromUcs4(U"\U0010FFFF", 1)},
        {"efbfbd", QString(QChar(0xFFFD))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The decoder is called directly, so these cases do not depend on the reader's framing.
        EXPECT_EQ(decodeWord(hex(c.bytes)), c.text);
    }
}

TEST(ReplyText, TrapErrorShowsCommandAndWholeReply) {
    const RouterOSTrapError e({QStringLiteral("/ip/hotspot/user/profile/remove"), QStringLiteral("=.id=*9")},
                              {{QStringLiteral("!trap"), QStringLiteral("=message=no such item")}, {QStringLiteral("!done")}});
    // what() shows the command words and every sentence of the reply, each in brackets and
    // separated by commas.
    EXPECT_STREQ(e.what(),
                 "Command: [/ip/hotspot/user/profile/remove, =.id=*9]\n"
                 "Returned an error: [[!trap, =message=no such item], [!done]]");
}

TEST(ReplyText, OtherErrorTexts) {
    EXPECT_STREQ(CreateSocketError(QStringLiteral("10.0.0.1"), 8728, QStringLiteral("Connection refused")).what(),
                 "Failed to connect to socket. Host: 10.0.0.1, port: 8728. Error: Connection refused");
    const StateError notOpen(QStringLiteral("Socket is not open."));
    EXPECT_STREQ(notOpen.what(), "Bad state: Socket is not open.");
    // message() gives the bare text, without the "Bad state: " prefix that what() adds.
    EXPECT_EQ(notOpen.message(), QStringLiteral("Socket is not open."));
}

TEST(ParseReply, RowsFromAttributeWords) {
    const Reply reply{
        {QStringLiteral("!re"), QStringLiteral("=.id=*1"), QStringLiteral("=name=promo"),
         QStringLiteral("=on-login=:local price=5; :put \"a=b\""), QStringLiteral("=noequals"), QStringLiteral(".tag=x")},
        {QStringLiteral("!trap"), QStringLiteral("=message=failure")},
        {QStringLiteral("!done")},
        {QStringLiteral("!done"), QStringLiteral("=ret=*A")},
    };
    const QList<Row> rows = parseReply(reply);
    // The !trap sentence also yields a row, and so does the !done sentence with an attribute; a
    // bare !done yields none, so there are three rows.
    ASSERT_EQ(rows.size(), 3);
    // The word without a second '=' and the .tag word give no column, and a value is cut only at
    // its first '=' after the key, so it keeps the '=' characters inside it.
    EXPECT_EQ(rows[0], (Row{{".id", "*1"}, {"name", "promo"}, {"on-login", ":local price=5; :put \"a=b\""}}));
    EXPECT_EQ(rows[1], (Row{{"message", "failure"}}));
    EXPECT_EQ(rows[2], (Row{{"ret", "*A"}}));
    EXPECT_TRUE(parseReply({{QStringLiteral("!done")}}).isEmpty());
}

TEST(ParseReply, TagAndMessageAreTheFirstMatchingWords) {
    const Sentence s{QStringLiteral("!trap"), QStringLiteral("=message=first"), QStringLiteral(".tag=a"),
                     QStringLiteral("=message=second"), QStringLiteral(".tag=b")};
    // When a word appears twice, the first one wins for both tag and message.
    EXPECT_EQ(extractTag(s), QStringLiteral("a"));
    EXPECT_EQ(extractErrorMessage(s), QStringLiteral("first"));
    EXPECT_FALSE(extractTag({QStringLiteral("!done")}).has_value());
    EXPECT_FALSE(extractErrorMessage({QStringLiteral("!trap")}).has_value());
}

TEST(LoginReply, JudgedByTheFirstSentence) {
    const struct {
        Reply reply;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{{"!done"}}, nullptr},
        {{{"!done", "=ret=0123456789abcdef"}}, nullptr},
        {{{"!trap", "=message=invalid user name or password (6)"}, {"!done"}},
         "Login error: =message=invalid user name or password (6)"},
        {{}, "Unexpected login reply: []"},
        {{{"!trap"}, {"!done"}}, "Unexpected login reply: [[!trap], [!done]]"},
        {{{"!done", "=other=1"}}, "Unexpected login reply: [[!done, =other=1]]"},
        {{{"!trap", "=category=1", "=message=x"}}, "Unexpected login reply: [[!trap, =category=1, =message=x]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(formatReply(c.reply).toStdString());
        if (!c.error) {
            EXPECT_NO_THROW(checkLoginReply(c.reply));
            continue;
        }
        try {
            checkLoginReply(c.reply);
            FAIL() << "accepted";
        } catch (const LoginError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(LoginReply, ChallengeIsGivenBackForTheChallengeLogin) {
    // The challenge is the =ret= value, given back as-is; without =ret= there is none.
    EXPECT_EQ(checkLoginReply({{"!done", "=ret=0123456789abcdef"}}), QStringLiteral("0123456789abcdef"));
    EXPECT_EQ(checkLoginReply({{"!done"}}), std::nullopt);
    const struct {
        Reply reply;
        const char* error;  // nullptr: accepted
    } cases[] = {
        {{{"!done"}}, nullptr},
        {{{"!done", "=ret=*1"}}, nullptr},
        {{{"!trap", "=message=cannot log in"}, {"!done"}}, "Login error: cannot log in"},
        {{{"!trap"}}, "Login error: "},
        {{}, "Unexpected login reply: []"},
        {{{"!re", "=name=x"}, {"!done"}}, "Unexpected login reply: [[!re, =name=x], [!done]]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(formatReply(c.reply).toStdString());
        if (!c.error) {
            EXPECT_NO_THROW(checkChallengeReply(c.reply));
            continue;
        }
        try {
            checkChallengeReply(c.reply);
            FAIL() << "accepted";
        } catch (const LoginError& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
    }
}

TEST(LoginSentences, BothMethods) {
    EXPECT_EQ(passwordLoginSentence("admin", "pw"), (Sentence{"/login", "=name=admin", "=password=pw"}));
    // The expected response is "00" followed by the lowercase hex MD5 of a zero byte, the
    // password's UTF-8 bytes and the challenge bytes decoded from hex.
    const QByteArray challenge = QByteArray::fromHex("00ff10a5");
    QByteArray digested(1, '\0');
    digested.append(QStringLiteral("pässwörd").toUtf8()).append(challenge);
    const QString response = "00" + QString::fromLatin1(QCryptographicHash::hash(digested, QCryptographicHash::Md5).toHex());
    // The challenge is passed with spaces around it and mixed-case digits, yet gives the same
    // response as the clean form 00ff10a5.
    EXPECT_EQ(challengeLoginSentence("admin", QStringLiteral("pässwörd"), " 00FF10a5 "),
              (Sentence{"/login", "=name=admin", "=response=" + response}));
    // The challenge is found in a later sentence too, even when a trap comes first.
    EXPECT_EQ(findLoginChallenge({{"!trap", "=message=x"}, {"!done", "=ret=ab"}}), QStringLiteral("ab"));
    EXPECT_EQ(findLoginChallenge({{"!done"}}), std::nullopt);
    // Three hex digits, an odd count, are refused instead of being padded.
    EXPECT_THROW(challengeLoginSentence("admin", "pw", "abc"), FormatException);
}
