// The diagnosis' own check page and anchors: what the dialog and the file
// take, what they refuse and why, and the [Diagnosis] section read back.
#include "config/diagnosisoptions.h"
#include "config/optionsfile.h"
#include "../support/qtprint.h"
#include "../support/testutil.h"

#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(DiagnosisOptions, CheckPageTakenOrRefusedWithAReason)
{
    const QString longUrl = "http://check.test/" + QString(1000, 'a');
    const struct {
        QString url, expect;
        QString problem;   // empty: taken
    } cases[] = {
        {"", "", ""},                                              // none: the default
        {"   ", "anything", ""},                                   // blank is none too
        {"http://check.idlix.test/generate_204", "ok", ""},
        {"http://10.200.3.10:8080/hello.txt", "hello", ""},
        {"https://check.idlix.test/", "ok",
         "The check URL must start with http:// (a portal is seen only in plain web requests)."},
        {"ftp://check.idlix.test/x", "ok",
         "The check URL must start with http:// (a portal is seen only in plain web requests)."},
        {"check.idlix.test", "ok", "The check URL \"check.idlix.test\" is not a web address."},
        {"http://", "ok", "The check URL \"http://\" is not a web address."},
        {"http://exa mple.test/", "ok", "The check URL \"http://exa mple.test/\" is not a web address."},
        {"http://user:secret@check.idlix.test/", "ok", "The check URL must not carry a user name or password."},
        {"http://check.idlix.test/", "  ", "Say what the check page's reply holds, or no reply could tell a portal."},
        {"http://check.idlix.test/", QString(201, 'x'), "The expected reply is longer than 200 characters."},
        {longUrl, "ok", "The check URL is longer than 1000 characters."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url.left(60).toStdString());
        EXPECT_EQ(config::CheckProblem(c.url, c.expect), c.problem);
    }
}

TEST(DiagnosisOptions, AnchorsAtMostThreeHostsOrAReason)
{
    const struct {
        QString text;
        std::optional<QStringList> anchors;
        QString error;
    } cases[] = {
        {"", QStringList{}, ""},
        {"host.idlix.test", QStringList{"host.idlix.test"}, ""},
        {" 10.200.3.10, fd00:200:3::10\tanchor.idlix.test. ",
         QStringList{"10.200.3.10", "fd00:200:3::10", "anchor.idlix.test."}, ""},
        // The same host twice is one anchor, so three remain.
        {"a.test, b.test, A.test, c.test", QStringList{"a.test", "b.test", "c.test"}, ""},
        {"a.test b.test c.test d.test", std::nullopt, "At most 3 anchors (4 given)."},
        {"a.test, http://b.test/", std::nullopt, "The anchor \"http://b.test/\" is not a host name or address."},
        {"-bad.test", std::nullopt, "The anchor \"-bad.test\" is not a host name or address."},
        {"a..test", std::nullopt, "The anchor \"a..test\" is not a host name or address."},
        {"host_name.test", std::nullopt, "The anchor \"host_name.test\" is not a host name or address."},
        // Any run of commas and white space parts two anchors.
        {",,a.test ,\r\n,\t b.test\v\fc.test,", QStringList{"a.test", "b.test", "c.test"}, ""},
        {"xn--bcher-kva.test, 1.2.3.4., FE80::A:1", QStringList{"xn--bcher-kva.test", "1.2.3.4.", "FE80::A:1"}, ""},
        {"::ffff:10.0.0.1", QStringList{"::ffff:10.0.0.1"}, ""},
        {"a-.test", std::nullopt, "The anchor \"a-.test\" is not a host name or address."},
        {".", std::nullopt, "The anchor \".\" is not a host name or address."},
        {"a.test..", std::nullopt, "The anchor \"a.test..\" is not a host name or address."},
        {"g::1", std::nullopt, "The anchor \"g::1\" is not a host name or address."},
        {"fe80::1%eth0", std::nullopt, "The anchor \"fe80::1%eth0\" is not a host name or address."},
        {QString(254, 'a'), std::nullopt, "The anchor \"" + QString(80, 'a') + "\" is not a host name or address."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        QString error;
        const std::optional<QStringList> got = config::ParseAnchors(c.text, &error);
        EXPECT_EQ(got, c.anchors);
        EXPECT_EQ(error, c.error);
    }
}

TEST(DiagnosisOptions, TheSectionReadBackAndWhatItRefusesIsNone)
{
    const struct {
        const char *name;
        QByteArray section;
        QString url, expect;
        QStringList anchors;
    } cases[] = {
        {"nothing: nobody asked", "", "", "", {}},
        {"a check and anchors",
         "[Diagnosis]\nCheckUrl= http://check.idlix.test/ok.txt \nCheckExpect=all good\nAnchors=a.test, 10.0.0.1\n",
         "http://check.idlix.test/ok.txt", "all good", {"a.test", "10.0.0.1"}},
        {"an https check and four anchors",
         "[Diagnosis]\nCheckUrl=https://check.idlix.test/\nCheckExpect=ok\nAnchors=a.test,b.test,c.test,d.test\n",
         "", "", {}},
        {"a check that expects nothing", "[Diagnosis]\nCheckUrl=http://check.idlix.test/\nAnchors=a.test\n", "", "",
         {"a.test"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        testutil::ScratchDir dir;
        const QString path = dir.file("idlix2.ini");
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[General]\nStay on Top=1\n" + c.section);
        f.close();
        config::TOptions o;
        config::LoadOptions(path, o);
        EXPECT_EQ(o.Diagnosis.CheckUrl, c.url);
        EXPECT_EQ(o.Diagnosis.CheckExpect, c.expect);
        EXPECT_EQ(o.Diagnosis.Anchors, c.anchors);

        // Saved and read again, the same.
        QString error;
        ASSERT_TRUE(config::SavePreferences(path, o, &error)) << error.toStdString();
        config::TOptions back;
        config::LoadOptions(path, back);
        EXPECT_EQ(back.Diagnosis.CheckUrl, o.Diagnosis.CheckUrl);
        EXPECT_EQ(back.Diagnosis.CheckExpect, o.Diagnosis.CheckExpect);
        EXPECT_EQ(back.Diagnosis.Anchors, o.Diagnosis.Anchors);
    }
}

} // namespace
