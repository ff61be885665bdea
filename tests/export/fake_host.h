// A small host for the Export command's tests, installed into the plug-in's host tables: a
// document of pages whose annotations are 3D annotations with PRC streams (or not), alerts
// recorded instead of shown, and a count of every call the tests look at.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <host_api.h>

namespace fakehost {

struct Annotation {
  bool is3D = true;             // subtype "3D"
  std::string prc = "fake prc"; // the decoded bytes of its PRC stream
};

struct Page {
  std::vector<Annotation> annotations;
};

struct Host {
  bool documentOpen = true;
  std::vector<Page> pages;
  // What happened
  std::vector<std::string> alerts;
  int activeDocCalls = 0;
  int getPDDocCalls = 0;
  int pagesAcquired = 0;
  int pagesReleased = 0;
  int streamsOpened = 0;
  int streamsClosed = 0;
  // Called in AVAlertNote after recording, e.g. to throw.
  std::function<void(const char*)> onAlert;
};

// Installs the host's tables into the plug-in's globals and resets `host`'s counts; the tables
// answer from `host` until Uninstall.
void Install(Host* host);
void Uninstall();

}  // namespace fakehost
