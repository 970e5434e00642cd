// The settings sections of param/zel.ini: see settings.h.
#include "zel/catalogue/settings.h"

#include <string>

#include "zel/fields.h"
#include "zel/gbk.h"
#include "zel/profile.h"

namespace zel {
namespace {

std::string Key(const char* base, int n) { return std::string(base) + std::to_string(n); }

}  // namespace

int LoadSettings(const Home& home, Settings& s) {
  Profile p;
  p.Load(home.SettingsFile());  // a missing file leaves every default in place
  Settings d;                   // the defaults
  for (int i = 0; i < 5; ++i) {
    s.odbc[i].name = p.Get("odbc", Key("odbcname", i + 1), "", kOdbcNameWidth);
    s.odbc[i].user = p.Get("odbc", Key("odbcuser", i + 1), "", kOdbcUserWidth);
  }
  for (int i = 0; i < 5; ++i) {
    s.templates[i].rowCount = p.GetInt("returnrow", Key("rowcount", i + 1), 0);
    s.templates[i].values = p.Get("returnrow", Key("templete", i + 1), "", kTemplateWidth);
  }
  s.groupcount = p.GetInt("global", "groupcount", d.groupcount);
  s.threadcount = p.GetInt("global", "threadcount", d.threadcount);
  s.computenum = p.GetInt("global", "computenum", d.computenum);
  s.replaceto0 = p.GetInt("global", "replaceto0", d.replaceto0);
  s.locked = p.GetInt("global", "locked", d.locked);
  s.autocell = p.GetInt("global", "autocell", d.autocell);
  s.varhint = p.GetInt("global", "varhint", d.varhint);
  s.passwd = p.Get("global", "passwd", "", kPasswdWidth);
  s.startnet = p.GetInt("net", "startnet", d.startnet);
  s.port = p.GetInt("net", "port", d.port);
  s.maxcon = p.GetInt("net", "maxcon", d.maxcon);
  return 0;
}

int SaveSettings(const Home& home, const Settings& s) {
  // One read and one atomic write; the keys are set in the documented order,
  // so keys new to the file are added in that order too.
  Profile p;
  p.Load(home.SettingsFile());
  p.Set("global", "threadcount", std::to_string(s.threadcount));
  p.Set("global", "computenum", std::to_string(s.computenum));
  p.Set("global", "replaceto0", std::to_string(s.replaceto0));
  p.Set("global", "locked", std::to_string(s.locked));
  p.Set("global", "autocell", std::to_string(s.autocell));
  p.Set("global", "varhint", std::to_string(s.varhint));
  for (int i = 0; i < 5; ++i) {
    p.Set("odbc", Key("odbcname", i + 1), s.odbc[i].name);
    p.Set("odbc", Key("odbcuser", i + 1), s.odbc[i].user);
  }
  for (int i = 0; i < 5; ++i) {
    p.Set("returnrow", Key("rowcount", i + 1), std::to_string(s.templates[i].rowCount));
    p.Set("returnrow", Key("templete", i + 1), s.templates[i].values);
  }
  return p.SaveAs(home.SettingsFile()) ? 0 : -1;
}

void ApplySettingsSheet(const Home& home, Settings& s, const SettingsSheet& sheet) {
  s.threadcount = sheet.threadcount;
  s.computenum = sheet.computenum;
  s.locked = sheet.locked;
  s.replaceto0 = sheet.replaceto0;
  s.autocell = sheet.autocell;
  s.varhint = sheet.varhint;
  for (int i = 0; i < 5; ++i) {
    // A name cut inside a double-byte character would name no data source.
    s.odbc[i].name = FitGbk(sheet.odbc[i].name, kOdbcNameWidth);
    s.odbc[i].user = FitGbk(sheet.odbc[i].user, kOdbcUserWidth);
  }
  for (int i = 0; i < 5; ++i) {
    s.templates[i].rowCount = sheet.templates[i].rowCount;
    std::string v = sheet.templates[i].values;
    if (v.empty() || v.back() != ',') v += ',';
    s.templates[i].values = Fit(v, kTemplateWidth);
  }
  SaveSettings(home, s);
  // The network keys go to the file only: the running listener keeps its values.
  Profile p;
  p.Load(home.SettingsFile());
  p.Set("net", "startnet", std::to_string(sheet.startnet));
  p.Set("net", "port", std::to_string(sheet.port));
  p.Set("net", "maxcon", std::to_string(sheet.maxcon));
  p.SaveAs(home.SettingsFile());
}

int ReadExtraSetting(const Home& home, const char* key, int def) {
  return ReadProfileInt(home.SettingsFile(), "global", key, def);
}

}  // namespace zel
