/*
  ERP database schema: tables, generators, indexes and triggers that the connector and the desk use.

  Format: an isql-fb script without CREATE DATABASE. The caller creates the database first, with
  "default character set utf8" (page size 8192 or more), connects with character set UTF8 and runs
  this file, then db/erp-demo.sql when it wants the demo data:
      isql-fb -q -b -ch UTF8 -user SYSDBA -i db/erp.sql /path/erp.fdb
  Statements end with ";". Trigger bodies stand in one SET TERM block whose terminator is "^";
  SET TERM and COMMIT are the only isql commands used. Comments are "--" lines and this block.

  Names: tables, columns, generators are quoted and spelled exactly as the programs' statements
  quote them (mixed case: "Aa", "Hmeromhnia"); text columns are UTF8. Every table has the integer
  key "Aa"; the programs take it from "gen_" + dataset name + "_id" when a row is started, and a
  before-insert trigger takes it from "gen_" + table name + "_id" when it arrives empty ("history"
  and "settings" rows, rows written by other programs). "history" also gets "modified" there.

  Column names that must stay unique among the tables of one statement, because the statement
  names them without their table (Firebird would reject them as ambiguous):
    - sale totals: "grammes" left join "eidhpar" with "Posothta", "Timh", "Ekptvsh", "fpa_",
      "Monada", "type" ("grammes") and "Emf_timvn", "related_products" ("eidhpar");
    - customer balance: "eidhpar", "pvlhseis", "diakanonismos" with "Emf_timvn", "Xrevstiko"
      ("eidhpar"), "Kvdikospelath" ("pvlhseis"), "Ejoflhuh" ("diakanonismos");
    - line details: "pvlhseis" left join "eidhpar" with "Xrevstiko" ("eidhpar") and
      "Hmeromhnia" ("pvlhseis"); "kinhseis" left join "monades" (twice) with "Grammh" ("kinhseis");
    - seat codes: "pelates", "xvroi" with "Kvdikos" ("pelates") and "Ueseis" ("xvroi").
  "Parastatiko" and "Seira" exist in "pvlhseis" and in "eidhpar": a statement that joins the two
  tables (the desk's lists) names them with their table. Shared names such as "Aa", "modified", "Onoma" are always qualified.
*/

-- Collation of the customer-code ordering ("collate natural_order"): digits compare as numbers.
create collation natural_order for utf8 from unicode 'NUMERIC-SORT=1';

-- Type of the sums of the customer balance statement.
create domain sum_decimals as numeric(18,4);

-- Settings store: one row per file identity, section and key
create table "settings" (
  "Aa"      integer not null,
  "pc"      varchar(1000) character set utf8 not null,
  "root"    varchar(1000) character set utf8,
  "key"     varchar(1000) character set utf8,
  "initext" blob sub_type text character set utf8,
  "user"    integer,
  constraint settings_pc check ("pc" <> ''),
  constraint pk_settings primary key ("Aa")
);

-- One row per recorded event (5 e-mail, 6 SMS, 7 customer merged)
create table "history" (
  "Aa"       integer not null,
  "id"       integer,
  "type"     smallint,
  "modified" timestamp,
  "text"     blob sub_type text character set utf8,
  "user"     smallint,
  constraint pk_history primary key ("Aa")
);

-- Customers and suppliers
create table "pelates" (
  "Aa"         integer not null,
  "Kvdikos"    varchar(100) character set utf8,
  "Eidosp"     smallint,
  "Onoma"      varchar(300) character set utf8,
  "Epiueto"    varchar(300) character set utf8,
  "Epvnymia"   varchar(300) character set utf8,
  "Dieyuynsh"  varchar(300) character set utf8,
  "Perioxh"    varchar(300) character set utf8,
  "Polh"       integer,
  "Tk"         varchar(50) character set utf8,
  "Tu"         varchar(300) character set utf8,
  "Thlefvno"   varchar(1000) character set utf8,
  "Kinhto"     varchar(1000) character set utf8,
  "Email"      varchar(1000) character set utf8,
  "Afm"        varchar(50) character set utf8,
  "Doy"        integer,
  "Shmeivseis" blob sub_type text character set utf8,
  "Hmeromhnia" date,
  "active"     smallint,
  "foros"      smallint,
  "taxob"      integer,
  "Ypoloipo"   double precision,
  "Kentriko"   integer,
  "modified"   timestamp,
  constraint pk_pelates primary key ("Aa")
);

-- Cities
create table "poleis" (
  "Aa"       integer not null,
  "Onomasia" varchar(300) character set utf8,
  "country"  varchar(10) character set utf8,
  "modified" timestamp,
  constraint pk_poleis primary key ("Aa")
);

-- Tax offices
create table "doy" (
  "Aa"       integer not null,
  "Titlos"   varchar(200) character set utf8,
  "modified" timestamp,
  constraint pk_doy primary key ("Aa")
);

-- Professions
create table "epaggelmata" (
  "Aa"          integer not null,
  "Epaggelmata" varchar(200) character set utf8,
  "modified"    timestamp,
  constraint pk_epaggelmata primary key ("Aa")
);

-- Relation types of customers ("pelates"."Eidosp")
create table "sxeseis" (
  "Aa"        integer not null,
  "Perigrafh" varchar(200) character set utf8,
  "modified"  timestamp,
  constraint pk_sxeseis primary key ("Aa")
);

-- Item categories
create table "kathgories" (
  "Aa"        integer not null,
  "Kathgoria" varchar(200) character set utf8,
  "modified"  timestamp,
  constraint pk_kathgories primary key ("Aa")
);

-- Item subcategories
create table "omades" (
  "Aa"        integer not null,
  "Omada"     varchar(200) character set utf8,
  "Kathgoria" integer,
  "modified"  timestamp,
  constraint pk_omades primary key ("Aa")
);

-- Units of measure; keys of 1000 and more mark add-on lines
create table "monades" (
  "Aa"       integer not null,
  "Monades"  varchar(100) character set utf8,
  "modified" timestamp,
  constraint pk_monades primary key ("Aa")
);

-- VAT rates (datasets fpa and fpam)
create table "fpa" (
  "Aa"       integer not null,
  "Fpa"      double precision,
  "title"    varchar(100) character set utf8,
  "tax_id"   varchar(50) character set utf8,
  "tax_vat"  varchar(50) character set utf8,
  "modified" timestamp,
  constraint pk_fpa primary key ("Aa")
);

-- Items
create table "apouhkh" (
  "Aa"             integer not null,
  "Kvdikos"        varchar(100) character set utf8,
  "Perigrafh"      varchar(500) character set utf8,
  "Monada"         smallint,
  "Omada"          integer,
  "Lianikh"        double precision,
  "Timh_s"         double precision,
  "fpaT"           double precision,
  "Kvdikos_s"      varchar(100) character set utf8,
  "Fvtografia"     varchar(1000) character set utf8,
  "Diauesimothta"  double precision,
  "Shmeivseis"     blob sub_type text character set utf8,
  "Y"              double precision,
  "P"              double precision,
  "B"              double precision,
  "Embado"         double precision,
  "Ogkos"          double precision,
  "Baros"          double precision,
  "posostokerdoys" double precision,
  "posokerdoys"    double precision,
  "minquantity"    double precision,
  "active"         smallint,
  "modified"       timestamp,
  "custom1"        varchar(100) character set utf8,
  "custom2"        varchar(100) character set utf8,
  "custom3"        varchar(100) character set utf8,
  "custom4"        varchar(100) character set utf8,
  "custom5"        varchar(100) character set utf8,
  "custom6"        varchar(100) character set utf8,
  "custom7"        varchar(100) character set utf8,
  "custom8"        varchar(100) character set utf8,
  "custom9"        varchar(100) character set utf8,
  "custom10"       varchar(100) character set utf8,
  "custom11"       varchar(100) character set utf8,
  "custom12"       varchar(100) character set utf8,
  "custom13"       varchar(100) character set utf8,
  "custom14"       varchar(100) character set utf8,
  "custom15"       varchar(100) character set utf8,
  "custom16"       varchar(100) character set utf8,
  "custom17"       varchar(100) character set utf8,
  "custom18"       varchar(100) character set utf8,
  "custom19"       varchar(100) character set utf8,
  "custom20"       varchar(100) character set utf8,
  "custom21"       varchar(100) character set utf8,
  "custom22"       varchar(100) character set utf8,
  "custom23"       varchar(100) character set utf8,
  "custom24"       varchar(100) character set utf8,
  "custom25"       varchar(100) character set utf8,
  "custom26"       varchar(100) character set utf8,
  "custom27"       varchar(100) character set utf8,
  "custom28"       varchar(100) character set utf8,
  "custom29"       varchar(100) character set utf8,
  "custom30"       varchar(100) character set utf8,
  "custom31"       varchar(100) character set utf8,
  "custom32"       varchar(100) character set utf8,
  "custom33"       varchar(100) character set utf8,
  "custom34"       varchar(100) character set utf8,
  "custom35"       varchar(100) character set utf8,
  "custom36"       varchar(100) character set utf8,
  "custom37"       varchar(100) character set utf8,
  "custom38"       varchar(100) character set utf8,
  "custom39"       varchar(100) character set utf8,
  "custom40"       varchar(100) character set utf8,
  "custom41"       varchar(100) character set utf8,
  "custom42"       varchar(100) character set utf8,
  "custom43"       varchar(100) character set utf8,
  "custom44"       varchar(100) character set utf8,
  "custom45"       varchar(100) character set utf8,
  "custom46"       varchar(100) character set utf8,
  "custom47"       varchar(100) character set utf8,
  "custom48"       varchar(100) character set utf8,
  "custom49"       varchar(100) character set utf8,
  "custom50"       varchar(100) character set utf8,
  constraint pk_apouhkh primary key ("Aa")
);

-- Document types; "Ariumos" holds the next number to give
create table "eidhpar" (
  "Aa"                  integer not null,
  "Parastatiko"         varchar(200) character set utf8,
  "Seira"               varchar(50) character set utf8,
  "Ariumos"             integer,
  "Emf_timvn"           integer,
  "related_products"    smallint,
  "Tameio"              integer,
  "Xrevstiko"           integer,
  "emptyexpirationtext" varchar(200) character set utf8,
  "lhjeis"              smallint,
  "customsql"           blob sub_type text character set utf8,
  "tax_id"              varchar(50) character set utf8,
  "tax_docs"            varchar(50) character set utf8,
  "tax_category"        varchar(50) character set utf8,
  "tax_type"            varchar(50) character set utf8,
  constraint pk_eidhpar primary key ("Aa")
);

-- Payment kinds (datasets diakanonismos and diakanonismosm)
create table "diakanonismos" (
  "Aa"          integer not null,
  "Perigrafh"   varchar(200) character set utf8,
  "Ejoflhuh"    smallint,
  "tax_payment" varchar(50) character set utf8,
  constraint pk_diakanonismos primary key ("Aa")
);

-- Cash desks (datasets tameia and tameiam)
create table "tameia" (
  "Aa"      integer not null,
  "Titlos"  varchar(200) character set utf8,
  "sxetiko" integer,
  constraint pk_tameia primary key ("Aa")
);

-- Document headers: sales, purchases, orders
create table "pvlhseis" (
  "Aa"               integer not null,
  "Parastatiko"      integer,
  "Seira"            varchar(50) character set utf8,
  "Ariumospar"       integer,
  "Hmeromhnia"       timestamp,
  "Kvdikospelath"    integer,
  "Paradosh"         integer,
  "assignor"         integer,
  "Plhrvmh"          integer,
  "Sxetika"          varchar(1000) character set utf8,
  "Sxetiko"          integer,
  "Sxolio"           varchar(2000) character set utf8,
  "Xrhsths"          smallint,
  "scheduleid"       integer,
  "invoiceMark"      varchar(100) character set utf8,
  "synolofpa_"       double precision,
  "synolo_"          double precision,
  "synoloposothtas_" double precision,
  "synolonpe_"       double precision,
  "loipes_"          double precision,
  "synolikopososto"  double precision,
  "ogkos_syn"        double precision,
  "embado_syn"       double precision,
  "baros_syn"        double precision,
  "ajia_syn"         double precision,
  "modified"         timestamp,
  constraint pk_pvlhseis primary key ("Aa")
);

-- Document lines; "action" 1 = printed by the desk, anything else pending
create table "grammes" (
  "Aa"              integer not null,
  "Aapar"           integer,
  "Eidos"           integer,
  "KvdikosEidoys"   varchar(100) character set utf8,
  "PerigrafhEidoys" varchar(1000) character set utf8,
  "Posothta"        double precision,
  "Timh"            double precision,
  "Ekptvsh"         double precision,
  "fpa_"            double precision,
  "Monada"          integer,
  "order"           integer,
  "type"            smallint,
  "action"          smallint,
  constraint pk_grammes primary key ("Aa")
);

-- Movement rows of document lines
create table "kinhseis" (
  "Aa"          integer not null,
  "Grammh"      integer,
  "aapar"       integer,
  "posothta"    double precision,
  "quantity"    double precision,
  "monada"      integer,
  "measureunit" integer,
  "Enarjh"      timestamp,
  "Lhjh"        timestamp,
  "Embado"      double precision,
  "Ogkos"       double precision,
  "Baros"       double precision,
  "Ajia"        double precision,
  "Uesh"        varchar(100) character set utf8,
  "Merida"      varchar(100) character set utf8,
  "Stixos"      varchar(100) character set utf8,
  constraint pk_kinhseis primary key ("Aa")
);

-- Serial numbers of document lines
create table "seiriakoi" (
  "Aa"        integer not null,
  "Eidos"     integer,
  "Grammh"    integer,
  "Kinhsh"    integer,
  "Seiriakos" varchar(200) character set utf8,
  constraint pk_seiriakoi primary key ("Aa")
);

-- Appointments
create table "rantevou" (
  "Aa"         integer not null,
  "Hmeromhnia" timestamp,
  "Sxolio"     blob sub_type text character set utf8,
  "Repeat"     varchar(200) character set utf8,
  "Alarm"      timestamp,
  "sxetiko"    integer,
  "Pelaths"    integer,
  "modified"   timestamp,
  constraint pk_rantevou primary key ("Aa")
);

-- Appointment kinds
create table "typosrantevou" (
  "Aa"     integer not null,
  "Titlos" varchar(200) character set utf8,
  constraint pk_typosrantevou primary key ("Aa")
);

-- Income and expense book
create table "biblio" (
  "Aa"         integer not null,
  "Hmeromhnia" date,
  "Perigrafh"  varchar(300) character set utf8,
  "Esoda1"     double precision,
  "Ejoda1"     double precision,
  "Esoda2"     double precision,
  "Ejoda2"     double precision,
  constraint pk_biblio primary key ("Aa")
);

-- Ways of dispatch
create table "tropos" (
  "Aa"        integer not null,
  "Perigrafh" varchar(200) character set utf8,
  constraint pk_tropos primary key ("Aa")
);

-- Purposes of dispatch
create table "skopos" (
  "Aa"        integer not null,
  "Perigrafh" varchar(200) character set utf8,
  constraint pk_skopos primary key ("Aa")
);

-- Users; "Kvdikos" is the user's password
create table "xrhstes" (
  "Aa"         integer not null,
  "Onoma"      varchar(100) character set utf8,
  "Kvdikos"    varchar(100) character set utf8,
  "Dikaivmata" integer,
  "Pelaths"    integer,
  "Email"      varchar(200) character set utf8,
  "pososto"    double precision,
  "Ekptvseis"  smallint,
  constraint pk_xrhstes primary key ("Aa")
);

-- Rights profiles
create table "dikaivmata" (
  "Aa"       integer not null,
  "Titlos"   varchar(200) character set utf8,
  "doc_line" smallint,
  constraint pk_dikaivmata primary key ("Aa")
);

-- Price lists
create table "ekptvseis" (
  "Aa"       integer not null,
  "Titlos"   varchar(200) character set utf8,
  "modified" timestamp,
  constraint pk_ekptvseis primary key ("Aa")
);

-- Price-list rules
create table "ekptvseisgrammes" (
  "Aa"        integer not null,
  "Ekptvseis" integer,
  "Eidos"     integer,
  "fixed"     smallint,
  "Poso"      double precision,
  "Pososto"   double precision,
  "modified"  timestamp,
  constraint pk_ekptvseisgrammes primary key ("Aa")
);

-- Print routing rules; "eidos": item keys and "#" + document-type keys, comma separated
create table "dromologhsh" (
  "Aa"        integer not null,
  "Xvros"     smallint,
  "Kathgoria" integer,
  "Omada"     integer,
  "eidos"     varchar(1000) character set utf8,
  constraint pk_dromologhsh primary key ("Aa")
);

-- Print stations
create table "dromologhshxvroi" (
  "Aa"        integer not null,
  "Titlos"    varchar(200) character set utf8,
  "Arxeio"    varchar(500) character set utf8,
  "Ektypvths" varchar(300) character set utf8,
  "Antigrafa" integer,
  "barcode"   smallint,
  constraint pk_dromologhshxvroi primary key ("Aa")
);

-- Item price history
create table "apouhkh_times" (
  "Aa"         integer not null,
  "Eidos"      integer,
  "Lianikh"    double precision,
  "Hmeromhnia" timestamp,
  constraint pk_apouhkh_times primary key ("Aa")
);

-- Item custom-field definitions (keys 1 to 50)
create table "apouhkh_pedia" (
  "Aa"       integer not null,
  "Titlos"   varchar(200) character set utf8,
  "indexkey" smallint,
  constraint pk_apouhkh_pedia primary key ("Aa")
);

-- Places and their seat codes
create table "xvroi" (
  "Aa"     integer not null,
  "Titlos" varchar(200) character set utf8,
  "Ueseis" blob sub_type text character set utf8,
  constraint pk_xvroi primary key ("Aa")
);

-- Prices by code
create table "timhapokvdiko" (
  "Aa"      integer not null,
  "Kvdikos" varchar(100) character set utf8,
  "Lianikh" double precision,
  constraint pk_timhapokvdiko primary key ("Aa")
);

-- Uses
create table "usage" (
  "Aa"        integer not null,
  "Perigrafh" varchar(200) character set utf8,
  "modified"  timestamp,
  constraint pk_usage primary key ("Aa")
);

-- Vehicles
create table "oxhmata" (
  "Aa"        integer not null,
  "Perigrafh" varchar(200) character set utf8,
  constraint pk_oxhmata primary key ("Aa")
);

-- Custom buttons
create table "custom_buttons" (
  "Aa"     integer not null,
  "Titlos" varchar(200) character set utf8,
  constraint pk_custom_buttons primary key ("Aa")
);

-- Further subcategories of an item
create table "subcategories_relations" (
  "Aa"            integer not null,
  "product_id"    integer,
  "parent_subcat" integer,
  "order"         integer,
  "subcat"        integer,
  "modified"      timestamp,
  constraint pk_subcategories_relations primary key ("Aa")
);

-- Item barcodes
create table "barcodes" (
  "Aa"       integer not null,
  "Eidos"    integer,
  "Barcode"  varchar(100) character set utf8,
  "modified" timestamp,
  constraint pk_barcodes primary key ("Aa")
);

-- Related items
create table "relatedproducts" (
  "Aa"        integer not null,
  "BaseAa"    integer,
  "RelatedAa" integer,
  constraint pk_relatedproducts primary key ("Aa")
);

-- Key generators: "gen_" + dataset name + "_id"; three table datasets are named apart from their table.
create sequence "gen_settings_id";
create sequence "gen_history_id";
create sequence "gen_pelates_id";
create sequence "gen_poleis_id";
create sequence "gen_doy_id";
create sequence "gen_epaggelmata_id";
create sequence "gen_sxeseis_id";
create sequence "gen_kathgories_id";
create sequence "gen_omades_id";
create sequence "gen_monades_id";
create sequence "gen_fpa_id";
create sequence "gen_apouhkh_id";
create sequence "gen_eidhpar_id";
create sequence "gen_diakanonismos_id";
create sequence "gen_tameia_id";
create sequence "gen_pvlhseis_id";
create sequence "gen_grammes_id";
create sequence "gen_kinhseis_id";
create sequence "gen_seiriakoi_id";
create sequence "gen_rantevou_id";
create sequence "gen_typosrantevou_id";
create sequence "gen_biblio_id";
create sequence "gen_tropos_id";
create sequence "gen_skopos_id";
create sequence "gen_xrhstes_id";
create sequence "gen_dikaivmata_id";
create sequence "gen_ekptvseis_id";
create sequence "gen_ekptvseisgrammes_id";
create sequence "gen_dromologhsh_id";
create sequence "gen_dromologhshxvroi_id";
create sequence "gen_apouhkh_times_id";
create sequence "gen_apouhkh_pedia_id";
create sequence "gen_xvroi_id";
create sequence "gen_timhapokvdiko_id";
create sequence "gen_usage_id";
create sequence "gen_oxhmata_id";
create sequence "gen_custom_buttons_id";
create sequence "gen_subcategories_relations_id";
create sequence "gen_barcodes_id";
create sequence "gen_relatedproducts_id";
create sequence "gen_fpam_id";
create sequence "gen_tameiam_id";
create sequence "gen_diakanonismosm_id";

-- Indexes where the statements of the posting, the customer merge and the desk would scan a whole table.
create index PVLHSEIS_HMEROMHNIA on "pvlhseis" ("Hmeromhnia"); -- desk's one-day window; first sale date
create index PVLHSEIS_PARASTATIKO on "pvlhseis" ("Parastatiko"); -- posting: earlier sale of the same order
create index PVLHSEIS_KVDIKOSPELATH on "pvlhseis" ("Kvdikospelath"); -- customer merge moves documents
create index PVLHSEIS_PARADOSH on "pvlhseis" ("Paradosh"); -- customer merge moves documents
create index PVLHSEIS_ASSIGNOR on "pvlhseis" ("assignor"); -- customer merge moves documents
create index GRAMMES_AAPAR on "grammes" ("Aapar"); -- lines of a document: desk join, reprint, totals, posting
create index PELATES_EIDOSP on "pelates" ("Eidosp"); -- posting: highest customer code of a relation
create index APOUHKH_KVDIKOS on "apouhkh" ("Kvdikos"); -- posting: configured item by code
create descending index PELATES_KVDIKOS_NUMERIC on "pelates" computed by ("Kvdikos" collate natural_order); -- posting: highest customer code, first row of the order
create index PVLHSEIS_SXETIKA_ORDER on "pvlhseis" computed by (substring("Sxetika" from 3 for 40)); -- posting: earlier sale of the same service order
create index APOUHKH_PERIGRAFH on "apouhkh" ("Perigrafh"); -- posting: item by description
create index KINHSEIS_AAPAR on "kinhseis" ("aapar"); -- totals: physical sums of a document
create index KINHSEIS_GRAMMH on "kinhseis" ("Grammh"); -- movement row of a line
create index OMADES_KATHGORIA on "omades" ("Kathgoria"); -- routing by category
create index SUBCAT_RELATIONS_PRODUCT on "subcategories_relations" ("product_id"); -- routing by further subcategory

COMMIT;

-- Keys left empty are taken from the table's generator; history rows also get their stamp here.
SET TERM ^ ;

create trigger settings_bi for "settings" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_settings_id", 1);
end^

create trigger history_bi for "history" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_history_id", 1);
  if (new."modified" is null) then new."modified" = current_timestamp;
end^

create trigger pelates_bi for "pelates" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_pelates_id", 1);
end^

create trigger poleis_bi for "poleis" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_poleis_id", 1);
end^

create trigger doy_bi for "doy" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_doy_id", 1);
end^

create trigger epaggelmata_bi for "epaggelmata" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_epaggelmata_id", 1);
end^

create trigger sxeseis_bi for "sxeseis" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_sxeseis_id", 1);
end^

create trigger kathgories_bi for "kathgories" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_kathgories_id", 1);
end^

create trigger omades_bi for "omades" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_omades_id", 1);
end^

create trigger monades_bi for "monades" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_monades_id", 1);
end^

create trigger fpa_bi for "fpa" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_fpa_id", 1);
end^

create trigger apouhkh_bi for "apouhkh" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_apouhkh_id", 1);
end^

create trigger eidhpar_bi for "eidhpar" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_eidhpar_id", 1);
end^

create trigger diakanonismos_bi for "diakanonismos" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_diakanonismos_id", 1);
end^

create trigger tameia_bi for "tameia" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_tameia_id", 1);
end^

create trigger pvlhseis_bi for "pvlhseis" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_pvlhseis_id", 1);
end^

create trigger grammes_bi for "grammes" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_grammes_id", 1);
end^

create trigger kinhseis_bi for "kinhseis" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_kinhseis_id", 1);
end^

create trigger seiriakoi_bi for "seiriakoi" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_seiriakoi_id", 1);
end^

create trigger rantevou_bi for "rantevou" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_rantevou_id", 1);
end^

create trigger typosrantevou_bi for "typosrantevou" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_typosrantevou_id", 1);
end^

create trigger biblio_bi for "biblio" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_biblio_id", 1);
end^

create trigger tropos_bi for "tropos" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_tropos_id", 1);
end^

create trigger skopos_bi for "skopos" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_skopos_id", 1);
end^

create trigger xrhstes_bi for "xrhstes" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_xrhstes_id", 1);
end^

create trigger dikaivmata_bi for "dikaivmata" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_dikaivmata_id", 1);
end^

create trigger ekptvseis_bi for "ekptvseis" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_ekptvseis_id", 1);
end^

create trigger ekptvseisgrammes_bi for "ekptvseisgrammes" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_ekptvseisgrammes_id", 1);
end^

create trigger dromologhsh_bi for "dromologhsh" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_dromologhsh_id", 1);
end^

create trigger dromologhshxvroi_bi for "dromologhshxvroi" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_dromologhshxvroi_id", 1);
end^

create trigger apouhkh_times_bi for "apouhkh_times" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_apouhkh_times_id", 1);
end^

create trigger apouhkh_pedia_bi for "apouhkh_pedia" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_apouhkh_pedia_id", 1);
end^

create trigger xvroi_bi for "xvroi" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_xvroi_id", 1);
end^

create trigger timhapokvdiko_bi for "timhapokvdiko" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_timhapokvdiko_id", 1);
end^

create trigger usage_bi for "usage" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_usage_id", 1);
end^

create trigger oxhmata_bi for "oxhmata" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_oxhmata_id", 1);
end^

create trigger custom_buttons_bi for "custom_buttons" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_custom_buttons_id", 1);
end^

create trigger subcategories_relations_bi for "subcategories_relations" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_subcategories_relations_id", 1);
end^

create trigger barcodes_bi for "barcodes" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_barcodes_id", 1);
end^

create trigger relatedproducts_bi for "relatedproducts" active before insert position 0 as
begin
  if (new."Aa" is null) then new."Aa" = gen_id("gen_relatedproducts_id", 1);
end^

SET TERM ; ^

COMMIT;

-- ==== pelates_trigrams: begin =============================================================================
-- The customer merge's duplicate search compares names and addresses by "contains" patterns, which no index
-- serves. This side table holds, for every active customer, each distinct trigram (three characters in a row,
-- none of them a blank) of upper() of "Epiueto" (col 1), "Epvnymia" (2), "Onoma" (3) and "Dieyuynsh" (4), so
-- that the merge can first narrow its candidates to the customers holding every trigram of its patterns'
-- literal runs; its own conditions then decide. Kept by triggers on "pelates"; the connector makes this section
-- in an ERP database that lacks it and then fills the table with the customers already there in small steps
-- (PELATES_TRIGRAMS_FILL), between its other work; "pelates_trigrams_fill" says how far the fill has come. The
-- search's index PELATES_TRIGRAMS_TRI is made once the fill is done (made at the end, at once, it costs a
-- fraction of what thousands of scattered index pages written at every step would cost under forced writes);
-- until then the merge searches every customer.
-- While the index is made (seconds, minutes on a large table) CREATE INDEX holds the table against writes. So
-- that nobody saving a customer waits or fails meanwhile, the triggers then only list the customer in
-- "pelates_trigrams_later" (as they do when a write of the table meets a lock another transaction holds), and
-- the connector gives the listed customers their rows once the index is made (PELATES_TRIGRAMS_LATER_FILL).
-- A customer made inactive (a merged duplicate) keeps the rows it had, which the search, asking for active
-- customers only, passes over: deleting its some 25 rows, scattered over as many pages, and the removal of
-- their index entries that follows were the largest part of a merging posting's writes. Its rows are made
-- afresh when it is active again.

create sequence "gen_pelates_trigrams_id";

create table "pelates_trigrams" (
  "Aa"      integer not null,
  "pelaths" integer not null,
  "col"     smallint not null,
  "tri"     varchar(3) character set utf8 not null,
  constraint pk_pelates_trigrams primary key ("Aa")
);

create index PELATES_TRIGRAMS_PELATHS on "pelates_trigrams" ("pelaths", "col");

-- How far the fill has come: the customers up to the key "pelaths" have their rows; "done" 1 once all have.
create sequence "gen_pelates_trigrams_fill_id";

create table "pelates_trigrams_fill" (
  "Aa"      integer not null,
  "pelaths" integer not null,
  "done"    smallint not null,
  constraint pk_pelates_trigrams_fill primary key ("Aa")
);

-- The customers whose rows wait for the index (or for a lock another transaction held): their rows are
-- written afresh from what "pelates" holds then, or removed when the customer is gone. A customer may be listed
-- more than once.
create sequence "gen_pelates_trigrams_later_id";

create table "pelates_trigrams_later" (
  "Aa"      integer not null,
  "pelaths" integer not null,
  constraint pk_pelates_trigrams_later primary key ("Aa")
);

-- While a connector makes the index: the moment it began, in seconds from 2000 (0 when none is being made). A
-- sequence, seen at once by every transaction whatever its isolation, so that a transaction older than the
-- fill's end lists its customers too; a value a day old is a connector that ended without clearing it.
create sequence "gen_pelates_trigrams_index";

COMMIT;

-- Nothing to fill when there are no customers yet, or when the table was filled whole before it was kept here.
insert into "pelates_trigrams_fill" ("Aa", "pelaths", "done")
  select 1, 0, iif(exists(select 1 from "pelates") and not exists(select 1 from "pelates_trigrams"), 0, 1)
  from rdb$database where not exists(select 1 from "pelates_trigrams_fill");

COMMIT;

SET TERM ^ ;

-- The distinct trigrams of upper() of a text, none with a blank.
create procedure PELATES_TRIGRAMS_OF (s varchar(300) character set utf8)
returns (t varchar(3) character set utf8) as
declare variable u varchar(300) character set utf8;
declare variable i integer = 1;
declare variable n integer;
begin
  u = upper(s);
  n = coalesce(char_length(u), 0) - 2;
  while (i <= n) do
  begin
    t = substring(u from i for 3);
    -- Its first occurrence only.
    if (position(' ' in t) = 0 and position(t in u) = i) then
      suspend;
    i = i + 1;
  end
end^

-- The trigrams of one text of one customer.
create procedure PELATES_TRIGRAMS_ADD (aa integer, col smallint, s varchar(300) character set utf8) as
declare variable t varchar(3) character set utf8;
begin
  for select t from PELATES_TRIGRAMS_OF(:s) into :t do
    insert into "pelates_trigrams" ("Aa", "pelaths", "col", "tri")
      values (gen_id("gen_pelates_trigrams_id", 1), :aa, :col, :t);
end^

-- The trigrams of the active customers with keys above from_aa up to to_aa.
create procedure PELATES_TRIGRAMS_RANGE (from_aa integer, to_aa integer)
returns (aa integer, col smallint, t varchar(3) character set utf8) as
declare variable epiueto varchar(300) character set utf8;
declare variable epvnymia varchar(300) character set utf8;
declare variable onoma varchar(300) character set utf8;
declare variable dieyuynsh varchar(300) character set utf8;
begin
  for select p."Aa", p."Epiueto", p."Epvnymia", p."Onoma", p."Dieyuynsh" from "pelates" p
    where p."Aa" > :from_aa and p."Aa" <= :to_aa and p."active" = 1
    into :aa, :epiueto, :epvnymia, :onoma, :dieyuynsh do
  begin
    col = 1;
    for select t from PELATES_TRIGRAMS_OF(:epiueto) into :t do suspend;
    col = 2;
    for select t from PELATES_TRIGRAMS_OF(:epvnymia) into :t do suspend;
    col = 3;
    for select t from PELATES_TRIGRAMS_OF(:onoma) into :t do suspend;
    col = 4;
    for select t from PELATES_TRIGRAMS_OF(:dieyuynsh) into :t do suspend;
  end
end^

-- One text of one customer, its earlier rows replaced.
create procedure PELATES_TRIGRAMS_REDO (aa integer, col smallint, s varchar(300) character set utf8) as
begin
  delete from "pelates_trigrams" where "pelaths" = :aa and "col" = :col;
  execute procedure PELATES_TRIGRAMS_ADD(:aa, :col, :s);
end^

-- Every text of one customer, its earlier rows replaced.
create procedure PELATES_TRIGRAMS_SET (aa integer, epiueto varchar(300) character set utf8,
  epvnymia varchar(300) character set utf8, onoma varchar(300) character set utf8,
  dieyuynsh varchar(300) character set utf8) as
begin
  delete from "pelates_trigrams" where "pelaths" = :aa;
  execute procedure PELATES_TRIGRAMS_ADD(:aa, 1, :epiueto);
  execute procedure PELATES_TRIGRAMS_ADD(:aa, 2, :epvnymia);
  execute procedure PELATES_TRIGRAMS_ADD(:aa, 3, :onoma);
  execute procedure PELATES_TRIGRAMS_ADD(:aa, 4, :dieyuynsh);
end^

-- Whether the triggers list the customer in place of writing its rows: a connector is making the search index,
-- or the table is filled but its index is not made (a connector that was making it ended).
create procedure PELATES_TRIGRAMS_HELD returns (held smallint) as
begin
  held = iif(gen_id("gen_pelates_trigrams_index", 0)
               > datediff(second from timestamp '2000-01-01 00:00:00' to current_timestamp) - 86400
             or exists(select 1 from "pelates_trigrams_fill" where "Aa" = 1 and "done" = 1)
                and not exists(select 1 from rdb$indices where rdb$index_name = 'PELATES_TRIGRAMS_TRI'
                               and coalesce(rdb$index_inactive, 0) = 0), 1, 0);
end^

create procedure PELATES_TRIGRAMS_LIST (aa integer) as
begin
  insert into "pelates_trigrams_later" ("Aa", "pelaths") values (gen_id("gen_pelates_trigrams_later_id", 1), :aa);
end^

-- The triggers are (re)made with the section, so that those of an earlier version list customers too. A write
-- of the table that meets a lock (the index being made, another transaction's rows of the same customer) lists
-- the customer: the save goes through at once.
create or alter trigger pelates_trigrams_ai for "pelates" active after insert position 20 as
declare held smallint;
begin
  if (new."active" = 1) then
  begin
    execute procedure PELATES_TRIGRAMS_HELD returning_values :held;
    if (held = 1) then
      execute procedure PELATES_TRIGRAMS_LIST(new."Aa");
    else
    begin
      execute procedure PELATES_TRIGRAMS_SET(new."Aa", new."Epiueto", new."Epvnymia", new."Onoma", new."Dieyuynsh");
      when gdscode lock_conflict, gdscode deadlock, gdscode update_conflict do
        execute procedure PELATES_TRIGRAMS_LIST(new."Aa");
    end
  end
end^

create or alter trigger pelates_trigrams_au for "pelates" active after update position 20 as
declare held smallint;
begin
  if (new."Aa" is distinct from old."Aa" or new."active" = 1 and (old."active" is distinct from 1
      or new."Epiueto" is distinct from old."Epiueto" or new."Epvnymia" is distinct from old."Epvnymia"
      or new."Onoma" is distinct from old."Onoma" or new."Dieyuynsh" is distinct from old."Dieyuynsh")) then
  begin
    execute procedure PELATES_TRIGRAMS_HELD returning_values :held;
    if (held = 1) then
    begin
      if (new."Aa" is distinct from old."Aa") then
        execute procedure PELATES_TRIGRAMS_LIST(old."Aa");
      if (new."active" = 1) then
        execute procedure PELATES_TRIGRAMS_LIST(new."Aa");
    end
    else
    begin
      if (new."Aa" is distinct from old."Aa") then
      begin
        delete from "pelates_trigrams" where "pelaths" = old."Aa";
        if (new."active" = 1) then
          execute procedure PELATES_TRIGRAMS_SET(new."Aa", new."Epiueto", new."Epvnymia", new."Onoma", new."Dieyuynsh");
      end
      else if (old."active" is distinct from 1) then
        execute procedure PELATES_TRIGRAMS_SET(new."Aa", new."Epiueto", new."Epvnymia", new."Onoma", new."Dieyuynsh");
      else
      begin
        -- Only the texts that changed (a merge fills blanks of the kept customer).
        if (new."Epiueto" is distinct from old."Epiueto") then
          execute procedure PELATES_TRIGRAMS_REDO(new."Aa", 1, new."Epiueto");
        if (new."Epvnymia" is distinct from old."Epvnymia") then
          execute procedure PELATES_TRIGRAMS_REDO(new."Aa", 2, new."Epvnymia");
        if (new."Onoma" is distinct from old."Onoma") then
          execute procedure PELATES_TRIGRAMS_REDO(new."Aa", 3, new."Onoma");
        if (new."Dieyuynsh" is distinct from old."Dieyuynsh") then
          execute procedure PELATES_TRIGRAMS_REDO(new."Aa", 4, new."Dieyuynsh");
      end
      when gdscode lock_conflict, gdscode deadlock, gdscode update_conflict do
      begin
        if (new."Aa" is distinct from old."Aa") then
          execute procedure PELATES_TRIGRAMS_LIST(old."Aa");
        if (new."active" = 1) then
          execute procedure PELATES_TRIGRAMS_LIST(new."Aa");
      end
    end
  end
end^

create or alter trigger pelates_trigrams_ad for "pelates" active after delete position 20 as
declare held smallint;
begin
  execute procedure PELATES_TRIGRAMS_HELD returning_values :held;
  if (held = 1) then
    execute procedure PELATES_TRIGRAMS_LIST(old."Aa");
  else
  begin
    delete from "pelates_trigrams" where "pelaths" = old."Aa";
    when gdscode lock_conflict, gdscode deadlock, gdscode update_conflict do
      execute procedure PELATES_TRIGRAMS_LIST(old."Aa");
  end
end^

-- One step of the fill: the rows of the next n customers by key written afresh, in trigram order, so that within
-- a step each trigram's rows stand together and the search reads few pages for them (customers written later
-- have theirs where they fall). A customer that another program writes meanwhile keeps the rows of its
-- triggers when its step has passed, or gets them afresh from its step; "done" 1 once every customer has had
-- its step.
create procedure PELATES_TRIGRAMS_FILL (n integer) returns (done smallint) as
declare variable from_aa integer;
declare variable to_aa integer;
begin
  select "pelaths", "done" from "pelates_trigrams_fill" where "Aa" = 1 into :from_aa, :done;
  if (done = 0) then
  begin
    select max(k."Aa") from (select first (:n) p."Aa" from "pelates" p where p."Aa" > :from_aa order by p."Aa") k
      into :to_aa;
    if (to_aa is null) then
    begin
      update "pelates_trigrams_fill" set "done" = 1 where "Aa" = 1;
      done = 1;
    end
    else
    begin
      delete from "pelates_trigrams" where "pelaths" > :from_aa and "pelaths" <= :to_aa;
      insert into "pelates_trigrams" ("Aa", "pelaths", "col", "tri")
        select gen_id("gen_pelates_trigrams_id", 1), aa, col, t from PELATES_TRIGRAMS_RANGE(:from_aa, :to_aa)
        order by t, col;
      done = iif(exists(select 1 from "pelates" p where p."Aa" > :to_aa), 0, 1);
      update "pelates_trigrams_fill" set "pelaths" = :to_aa, "done" = :done where "Aa" = 1;
    end
  end
  suspend;
end^

-- One step for the listed customers, once the index is made: up to n of them get their rows afresh from what
-- "pelates" holds now (none when the customer is gone), and leave the list; "done" 1 once the list is empty.
-- Only rows of the list that are committed are taken: a customer listed by a transaction still open is taken
-- by a later step.
create procedure PELATES_TRIGRAMS_LATER_FILL (n integer) returns (done smallint) as
declare variable aa integer;
declare variable pelaths integer;
declare variable last integer;
declare variable epiueto varchar(300) character set utf8;
declare variable epvnymia varchar(300) character set utf8;
declare variable onoma varchar(300) character set utf8;
declare variable dieyuynsh varchar(300) character set utf8;
begin
  for select first (:n) "Aa", "pelaths" from "pelates_trigrams_later" order by "pelaths" into :aa, :pelaths do
  begin
    if (pelaths is distinct from last) then
    begin
      if (exists(select 1 from "pelates" where "Aa" = :pelaths)) then
      begin
        select "Epiueto", "Epvnymia", "Onoma", "Dieyuynsh" from "pelates" where "Aa" = :pelaths
          into :epiueto, :epvnymia, :onoma, :dieyuynsh;
        execute procedure PELATES_TRIGRAMS_SET(:pelaths, :epiueto, :epvnymia, :onoma, :dieyuynsh);
      end
      else
        delete from "pelates_trigrams" where "pelaths" = :pelaths;
      last = pelaths;
    end
    delete from "pelates_trigrams_later" where "Aa" = :aa;
  end
  done = iif(exists(select 1 from "pelates_trigrams_later"), 0, 1);
  suspend;
end^

-- The search's index, here for a table that needs no fill (a new database, or one filled before) and is small;
-- otherwise the connector makes it when the fill is done, on a connection of its own.
execute block as
begin
  if (exists(select 1 from "pelates_trigrams_fill" where "Aa" = 1 and "done" = 1)
      and not exists(select 1 from rdb$indices where rdb$index_name = 'PELATES_TRIGRAMS_TRI')
      and (select count(*) from (select first 50001 1 as x from "pelates_trigrams")) <= 50000) then
    execute statement 'create index PELATES_TRIGRAMS_TRI on "pelates_trigrams" ("tri", "col")';
end^

SET TERM ; ^

COMMIT;
-- ==== pelates_trigrams: end ===============================================================================

-- ==== pelates_kvdikoi: begin ==============================================================================
-- The customer codes given, one row per code and relation ("Eidosp", -1 for none) under a unique key, so that a
-- code that another transaction has just given (committed or not) cannot be given again. Every program's new
-- customer takes its row through the triggers; a program whose code is already taken keeps its customer all the
-- same, so nothing that writes customers ever fails here. The connector takes its codes with
-- "pelates_kvdikos_take" before it writes the customer, and makes this section in an ERP database that lacks it.

create sequence "gen_pelates_kvdikoi_id";

create table "pelates_kvdikoi" (
  "Aa"      integer not null,
  "Eidosp"  smallint not null,
  "Kvdikos" varchar(100) character set utf8 not null,
  constraint pk_pelates_kvdikoi primary key ("Aa"),
  constraint uq_pelates_kvdikoi unique ("Eidosp", "Kvdikos")
);

-- A code is given back only after a look for another customer with it.
create index PELATES_KVDIKOS on "pelates" ("Kvdikos");

-- The service orders posted, one row per document type and service order ("EF" + the number, as "Sxetika" has
-- it): the posting takes its order's row in its own transaction before it writes the sale, so that two
-- connectors never post one order at once, and a printout that reached a second connector (its "fingerprint",
-- a digest of the staged order, equal to the one the first connector posted) is not posted again. "posting"
-- names the staged order (connector, staging database, key) that the last committed posting came from: a
-- connector that lost the answer to its commit finds there that its order is posted.
create sequence "gen_pvlhseis_sxetika_id";

create table "pvlhseis_sxetika" (
  "Aa"          integer not null,
  "Parastatiko" integer not null,
  "Sxetika"     varchar(100) character set utf8 not null,
  "fingerprint" varchar(64) character set utf8,
  "connector"   varchar(1000) character set utf8,
  "modified"    timestamp,
  "posting"     varchar(64) character set utf8,
  constraint pk_pvlhseis_sxetika primary key ("Aa"),
  constraint uq_pvlhseis_sxetika unique ("Parastatiko", "Sxetika")
);

COMMIT;

-- The codes already given.
insert into "pelates_kvdikoi" ("Aa", "Eidosp", "Kvdikos")
  select gen_id("gen_pelates_kvdikoi_id", 1), d."Eidosp", d."Kvdikos"
  from (select distinct coalesce(p."Eidosp", -1) "Eidosp", p."Kvdikos" from "pelates" p
        where p."Kvdikos" is not null and p."Kvdikos" <> '') d
  where not exists(select 1 from "pelates_kvdikoi" k where k."Eidosp" = d."Eidosp" and k."Kvdikos" = d."Kvdikos");

COMMIT;

SET TERM ^ ;

-- Takes a code for a relation: 1 when it was free and is now this transaction's, 0 when another customer or
-- another transaction has it (a lock conflict counts as taken).
create procedure "pelates_kvdikos_take" ("Eidosp" smallint, "Kvdikos" varchar(100) character set utf8)
returns ("taken" smallint) as
begin
  "taken" = 1;
  begin
    insert into "pelates_kvdikoi" ("Aa", "Eidosp", "Kvdikos")
      values (gen_id("gen_pelates_kvdikoi_id", 1), coalesce(:"Eidosp", -1), :"Kvdikos");
    when any do "taken" = 0;
  end
  suspend;
end^

-- A code is given back only when no other customer of the relation still has it.
create procedure "pelates_kvdikos_release" ("Aa" integer, "Eidosp" smallint, "Kvdikos" varchar(100) character set utf8) as
begin
  if (:"Kvdikos" is null or :"Kvdikos" = '') then exit;
  if (not exists(select 1 from "pelates" where "pelates"."Kvdikos" = :"Kvdikos"
                 and coalesce("pelates"."Eidosp", -1) = coalesce(:"Eidosp", -1) and "pelates"."Aa" <> :"Aa")) then
    delete from "pelates_kvdikoi" where "Eidosp" = coalesce(:"Eidosp", -1) and "Kvdikos" = :"Kvdikos";
  when any do begin end
end^

-- Takes the row of a service order for this transaction: "taken" 1 with what the row held before (nothing for
-- an order not posted yet), 0 when another transaction holds it (it is posting the same order now).
create procedure "pvlhseis_sxetika_take" ("Parastatiko" integer, "Sxetika" varchar(100) character set utf8,
    "fingerprint" varchar(64) character set utf8, "connector" varchar(1000) character set utf8)
returns ("taken" smallint, "old_fingerprint" varchar(64) character set utf8,
         "old_connector" varchar(1000) character set utf8) as
declare variable aa integer;
begin
  "taken" = 1;
  select "Aa", "fingerprint", "connector" from "pvlhseis_sxetika"
    where "Parastatiko" = :"Parastatiko" and "Sxetika" = :"Sxetika"
    into :aa, :"old_fingerprint", :"old_connector";
  begin
    if (aa is null) then
      insert into "pvlhseis_sxetika" ("Aa", "Parastatiko", "Sxetika", "fingerprint", "connector", "modified")
        values (gen_id("gen_pvlhseis_sxetika_id", 1), :"Parastatiko", :"Sxetika", :"fingerprint", :"connector",
                current_timestamp);
    else
      update "pvlhseis_sxetika" set "fingerprint" = :"fingerprint", "connector" = :"connector",
        "modified" = current_timestamp where "Aa" = :aa;
    when any do "taken" = 0;
  end
  suspend;
end^

create trigger pelates_kvdikoi_ai for "pelates" active after insert position 10 as
declare t smallint;
begin
  if (new."Kvdikos" is not null and new."Kvdikos" <> '') then
    select "taken" from "pelates_kvdikos_take"(new."Eidosp", new."Kvdikos") into :t;
end^

create trigger pelates_kvdikoi_au for "pelates" active after update position 10 as
declare t smallint;
begin
  if (new."Kvdikos" is distinct from old."Kvdikos" or new."Eidosp" is distinct from old."Eidosp") then
  begin
    execute procedure "pelates_kvdikos_release"(old."Aa", old."Eidosp", old."Kvdikos");
    if (new."Kvdikos" is not null and new."Kvdikos" <> '') then
      select "taken" from "pelates_kvdikos_take"(new."Eidosp", new."Kvdikos") into :t;
  end
end^

create trigger pelates_kvdikoi_ad for "pelates" active after delete position 10 as
begin
  execute procedure "pelates_kvdikos_release"(old."Aa", old."Eidosp", old."Kvdikos");
end^

SET TERM ; ^

COMMIT;
-- ==== pelates_kvdikoi: end ================================================================================

-- ==== grammes_krathseis: begin ============================================================================
-- The desk's claims: a desk that marks a sale's lines printed for its tickets writes the claim's id here in the
-- same transaction, so that a desk that died before it knew whether that transaction committed (its tickets
-- already kept in its folder) learns it from this table alone: the lines' print flag cannot say whose claim
-- marked them when another desk claimed them meanwhile. A row is removed once its tickets are kept as ready,
-- and rows that a crash left behind go after 30 days. The desk makes this section in an ERP database that lacks
-- it.

create sequence "gen_grammes_krathseis_id";

create table "grammes_krathseis" (
  "Aa"    integer not null,
  "claim" varchar(32) character set utf8 not null,
  "stamp" timestamp default current_timestamp not null,
  constraint pk_grammes_krathseis primary key ("Aa"),
  constraint uq_grammes_krathseis unique ("claim")
);

COMMIT;
-- ==== grammes_krathseis: end ==============================================================================
