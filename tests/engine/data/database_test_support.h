#pragma once

// Shared by the database, CSV, tileset and Game.dat tests: their fixture folder (made by
// make_db_fixtures.py), a running game so that error boxes speak (recorded), Japanese messages so
// that reports read as their catalogue keys, a fixed location text, and a recorded exit for the
// fatal reports of the database loader.

#include <string>

#include "engine/catalogue/message_catalogue.h"
#include "engine/data/database.h"
#include "engine/data/database_file.h"
#include "engine/data/interpreter_services.h"
#include "tests/engine/data/data_test_support.h"

namespace DatabaseTest {

inline constexpr char kLocation[] = "LOCATION";

// The fixture folder with its trailing separator.
inline std::string DbFixtureRoot() { return DataTest::RepositoryRoot() + "\\tests\\fixtures\\gamedb\\"; }

inline std::string LocationForTests() { return kLocation; }

class DatabaseTestBase : public DataTest::DataTestBase {
 protected:
  void SetUp() override {
    DataTest::DataTestBase::SetUp();
    // The error log of the reports goes into a folder of this test's own.
    std::filesystem::current_path(temp_.path());
    GameRuntimeState.RunMode = 1;
    SetMessageLanguage(0);
    DatabaseReadError = 0;
    DataFolder = DbFixtureRoot() + "utf8\\Data\\";
    DataFolderPath = DataFolder;
    InterpreterServices services;
    services.processLocationText = &LocationForTests;
    previousServices_ = SetInterpreterServices(services);
    previousLoadExit_ = SetDatabaseLoadExitFunction(&DataTest::RecordExit);
  }

  void TearDown() override {
    SetDatabaseLoadExitFunction(previousLoadExit_);
    SetInterpreterServices(previousServices_);
    DataTest::DataTestBase::TearDown();
  }

  // Error boxes since the last call, oldest first; the list is emptied.
  static std::vector<DataTest::ErrorBoxReport> TakeErrorBoxes() {
    std::vector<DataTest::ErrorBoxReport> reports = std::move(DataTest::RecordedErrorBoxes());
    DataTest::RecordedErrorBoxes().clear();
    return reports;
  }

  DataTest::TempFolder temp_;

 private:
  InterpreterServices previousServices_;
  ProcessExitFunction previousLoadExit_ = nullptr;
};

}  // namespace DatabaseTest
