-- The BaseStation layout of the flight log's database (--db, --dbro): the tables, columns and
-- indexes that Vantrel reads and writes. Vantrel creates no file and no table; an empty database
-- is made from this file with the sqlite3 shell:
--
--     sqlite3 var/basestation.sqb < docs/basestation-schema.sql
--
-- Run on a database that has the tables already, it changes nothing. A file made by another
-- program may hold more tables and columns: Vantrel leaves them alone.
-- What is written when is described in docs/flight-log.md.

-- The receiver's place: one "Home" row is added when the table is empty; each run's session
-- points at the newest row.
CREATE TABLE IF NOT EXISTS Locations (
    LocationID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    LocationName VARCHAR(20) NOT NULL,
    Latitude REAL NOT NULL,
    Longitude REAL NOT NULL,
    Altitude REAL NOT NULL);

-- One row per run of the program, closed at its stop.
CREATE TABLE IF NOT EXISTS Sessions (
    SessionID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    LocationID INTEGER NOT NULL,
    StartTime DATETIME NOT NULL,
    EndTime DATETIME);

-- One row per aircraft address (ModeS, six upper-case hexadecimal digits). Vantrel inserts the
-- address, its country and the times; the other columns are read for the browser map and may be
-- filled in by hand or by another program.
CREATE TABLE IF NOT EXISTS Aircraft (
    AircraftID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    FirstCreated DATETIME NOT NULL,
    LastModified DATETIME NOT NULL,
    ModeS VARCHAR(6) NOT NULL UNIQUE,
    ModeSCountry VARCHAR(24),
    Country VARCHAR(24),
    Registration VARCHAR(20),
    Manufacturer VARCHAR(60),
    ICAOTypeCode VARCHAR(10),
    Type VARCHAR(40),
    SerialNo VARCHAR(30),
    PopularName VARCHAR(40),
    GenericName VARCHAR(40),
    AircraftClass VARCHAR(10),
    Engines VARCHAR(40),
    OwnershipStatus VARCHAR(10),
    RegisteredOwners VARCHAR(100),
    MTOW VARCHAR(10),
    YearBuilt VARCHAR(4),
    UserNotes VARCHAR(300),
    UserTag VARCHAR(5),
    InfoUrl VARCHAR(150),
    OperatorFlagCode VARCHAR(20));

-- One row per flight: opened when an aircraft is heard (again), filled in when it is lost or
-- the program stops.
CREATE TABLE IF NOT EXISTS Flights (
    FlightID INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    SessionID INTEGER NOT NULL,
    AircraftID INTEGER NOT NULL,
    StartTime DATETIME NOT NULL,
    EndTime DATETIME,
    Callsign VARCHAR(20),
    NumPosMsgRec INTEGER,
    NumADSBMsgRec INTEGER,
    NumModeSMsgRec INTEGER,
    NumIDMsgRec INTEGER,
    NumSurPosMsgRec INTEGER,
    NumAirPosMsgRec INTEGER,
    NumAirVelMsgRec INTEGER,
    NumSurAltMsgRec INTEGER,
    NumSurIDMsgRec INTEGER,
    NumAirToAirMsgRec INTEGER,
    NumAirCallRepMsgRec INTEGER,
    FirstIsOnGround BOOLEAN NOT NULL DEFAULT 0,
    LastIsOnGround BOOLEAN NOT NULL DEFAULT 0,
    FirstLat REAL,
    LastLat REAL,
    FirstLon REAL,
    LastLon REAL,
    FirstGroundSpeed REAL,
    LastGroundSpeed REAL,
    FirstAltitude INTEGER,
    LastAltitude INTEGER,
    FirstVerticalRate INTEGER,
    LastVerticalRate INTEGER,
    FirstTrack REAL,
    LastTrack REAL,
    FirstSquawk INTEGER,
    LastSquawk INTEGER,
    HadAlert BOOLEAN NOT NULL DEFAULT 0,
    HadEmergency BOOLEAN NOT NULL DEFAULT 0,
    HadSpi BOOLEAN NOT NULL DEFAULT 0,
    UserNotes VARCHAR(300));

-- An aircraft is looked up by its address (the UNIQUE index of ModeS, which also keeps a second
-- row for one address out) and its earlier flights are counted by AircraftID.
CREATE INDEX IF NOT EXISTS FlightsAircraftID ON Flights (AircraftID);
