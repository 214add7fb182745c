/*
  Demo data of the ERP database: a small delivery shop.

  Format: an isql-fb script like db/erp.sql (no CREATE DATABASE, statements end with ";"), run after
  it on the same database with character set UTF8:
      isql-fb -q -b -ch UTF8 -user SYSDBA -i db/erp-demo.sql /path/erp.fdb

  What it holds:
    - document types 5 (efood orders) and 6 (deliveras orders) for the connector's stores and the
      desk's [dirarovuzur] parastatika = "5,6"; type 1 is a plain receipt the desk does not print;
    - payment kinds 1 cash, 3 card, 6 PayPal (the connector's default payment ids);
    - the items the connector posts as by default: code "1" (order line) and code "1000" (option,
      unit 1000, so the desk shows it as an add-on), a few menu items, subcategory 5 for items the
      posting creates ([General] auto_product_subcat = "5");
    - three print stations (printers "Kitchen", "Bar", "Delivery") and routing rules: food to the
      kitchen, drinks to the bar, every line of a delivery order also to the delivery station;
    - users "admin" (code 1234) and "maria" (code 0000), customers of relation 8 (the connector's
      default customer relation) from code E1000 on, one supplier, three cities;
    - one earlier delivery sale, already printed;
    - settings rows for table mode ([General] fileini = 0): the database-only keys, the shared
      "settings.ini" keys, and the desk's document types for the system user "demo".
  Generators are moved past the keys used here at the end.
*/

-- VAT rates
insert into "fpa" ("Aa", "Fpa", "title") values (1, 24, null);
insert into "fpa" ("Aa", "Fpa", "title") values (2, 13, null);
insert into "fpa" ("Aa", "Fpa", "title") values (3, 6, null);
insert into "fpa" ("Aa", "Fpa", "title") values (4, 0, 'Απαλλαγή');

-- Cash desk, payment kinds ("Ejoflhuh" 1: settled at once)
insert into "tameia" ("Aa", "Titlos", "sxetiko") values (1, 'Κεντρικό ταμείο', null);
insert into "diakanonismos" ("Aa", "Perigrafh", "Ejoflhuh") values (1, 'Μετρητά', 1);
insert into "diakanonismos" ("Aa", "Perigrafh", "Ejoflhuh") values (2, 'Επί πιστώσει', 0);
insert into "diakanonismos" ("Aa", "Perigrafh", "Ejoflhuh") values (3, 'Πιστωτική κάρτα', 1);
insert into "diakanonismos" ("Aa", "Perigrafh", "Ejoflhuh") values (6, 'PayPal', 1);

-- Document types; "Ariumos" is the next number to give
insert into "eidhpar" ("Aa", "Parastatiko", "Seira", "Ariumos", "Emf_timvn", "related_products", "Tameio", "Xrevstiko")
  values (1, 'Απόδειξη λιανικής', 'ΑΛΠ', 1, 1, 0, 1, 1);
insert into "eidhpar" ("Aa", "Parastatiko", "Seira", "Ariumos", "Emf_timvn", "related_products", "Tameio", "Xrevstiko")
  values (5, 'Παραγγελία efood', 'EF', 2, 1, 0, 1, 1);
insert into "eidhpar" ("Aa", "Parastatiko", "Seira", "Ariumos", "Emf_timvn", "related_products", "Tameio", "Xrevstiko")
  values (6, 'Παραγγελία deliveras', 'DL', 1, 1, 0, 1, 1);

-- Item categories, subcategories, units
insert into "kathgories" ("Aa", "Kathgoria") values (1, 'Φαγητά');
insert into "kathgories" ("Aa", "Kathgoria") values (2, 'Ποτά');
insert into "omades" ("Aa", "Omada", "Kathgoria") values (1, 'Πίτσες', 1);
insert into "omades" ("Aa", "Omada", "Kathgoria") values (2, 'Σαλάτες', 1);
insert into "omades" ("Aa", "Omada", "Kathgoria") values (3, 'Αναψυκτικά', 2);
insert into "omades" ("Aa", "Omada", "Kathgoria") values (4, 'Επιλογές', 1);
insert into "omades" ("Aa", "Omada", "Kathgoria") values (5, 'Delivery', 1);
insert into "monades" ("Aa", "Monades") values (1, 'Τεμάχιο');
insert into "monades" ("Aa", "Monades") values (2, 'Μερίδα');
insert into "monades" ("Aa", "Monades") values (1000, 'Επιλογή');

-- Items: "Lianikh" is the net price, "fpaT" the VAT rate
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (1, '1', 'Είδος delivery', 1, 5, 0, 0, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (2, '1000', 'Επιλογή delivery', 1000, 4, 0, 0, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (3, '101', 'Πίτσα Μαργαρίτα', 1, 1, 8, 3, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (4, '102', 'Πίτσα Σπέσιαλ', 1, 1, 10, 4, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (5, '201', 'Χωριάτικη σαλάτα', 2, 2, 6.5, 2.5, 13, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (6, '301', 'Coca-Cola 330ml', 1, 3, 1.5, 0.6, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (7, '1001', 'Έξτρα τυρί', 1000, 4, 0.8, 0.3, 24, 1);

-- Print stations and routing rules
insert into "dromologhshxvroi" ("Aa", "Titlos", "Ektypvths", "Antigrafa", "barcode") values (1, 'Κουζίνα', 'Kitchen', 1, 0);
insert into "dromologhshxvroi" ("Aa", "Titlos", "Ektypvths", "Antigrafa", "barcode") values (2, 'Μπαρ', 'Bar', 1, 0);
insert into "dromologhshxvroi" ("Aa", "Titlos", "Ektypvths", "Antigrafa", "barcode") values (3, 'Διανομή', 'Delivery', 1, 1);
insert into "dromologhsh" ("Aa", "Xvros", "Kathgoria", "Omada", "eidos") values (1, 1, 1, null, null);
insert into "dromologhsh" ("Aa", "Xvros", "Kathgoria", "Omada", "eidos") values (2, 2, 2, null, null);
insert into "dromologhsh" ("Aa", "Xvros", "Kathgoria", "Omada", "eidos") values (3, 3, 1, null, '#5,#6');
insert into "dromologhsh" ("Aa", "Xvros", "Kathgoria", "Omada", "eidos") values (4, 3, 2, null, '#5,#6');

-- Rights profiles and users ("Kvdikos" is the user's password)
insert into "dikaivmata" ("Aa", "Titlos", "doc_line") values (1, 'Διαχειριστής', 0);
insert into "dikaivmata" ("Aa", "Titlos", "doc_line") values (2, 'Ταμίας', 15);
insert into "xrhstes" ("Aa", "Onoma", "Kvdikos", "Dikaivmata", "Pelaths", "Email", "pososto", "Ekptvseis")
  values (1, 'admin', '1234', 1, null, 'admin@example.com', 0, 1);
insert into "xrhstes" ("Aa", "Onoma", "Kvdikos", "Dikaivmata", "Pelaths", "Email", "pososto", "Ekptvseis")
  values (2, 'maria', '0000', 2, null, null, 0, 0);

-- Relation types, tax office, cities
insert into "sxeseis" ("Aa", "Perigrafh") values (1, 'Πελάτες');
insert into "sxeseis" ("Aa", "Perigrafh") values (2, 'Προμηθευτές');
insert into "sxeseis" ("Aa", "Perigrafh") values (8, 'Πελάτες delivery');
insert into "doy" ("Aa", "Titlos") values (1, 'Α'' ΑΘΗΝΩΝ');
insert into "poleis" ("Aa", "Onomasia", "country") values (1, 'ΑΘΗΝΑ', 'GR');
insert into "poleis" ("Aa", "Onomasia", "country") values (2, 'ΠΕΙΡΑΙΑΣ', 'GR');
insert into "poleis" ("Aa", "Onomasia", "country") values (3, 'ΘΕΣΣΑΛΟΝΙΚΗ', 'GR');

-- Customers of relation 8 and one supplier
insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "Onoma", "Epiueto", "Epvnymia", "Dieyuynsh", "Perioxh", "Polh", "Tk", "Tu",
    "Thlefvno", "Kinhto", "Email", "Afm", "Doy", "Hmeromhnia", "active", "foros", "taxob", "Ypoloipo")
  values (1, 'E1000', 8, 'ΓΙΩΡΓΟΣ', 'ΠΑΠΑΔΟΠΟΥΛΟΣ', null, 'ΠΑΤΗΣΙΩΝ 100', 'ΚΥΨΕΛΗ', 1, '11257', '2',
    null, '6912345678', null, null, null, '2024-01-10', 1, 0, 0, 0);
insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "Onoma", "Epiueto", "Epvnymia", "Dieyuynsh", "Perioxh", "Polh", "Tk", "Tu",
    "Thlefvno", "Kinhto", "Email", "Afm", "Doy", "Hmeromhnia", "active", "foros", "taxob", "Ypoloipo")
  values (2, 'E1001', 8, 'ΜΑΡΙΑ', 'ΝΙΚΟΥ', null, 'ΑΚΤΗ ΜΙΑΟΥΛΗ 20', 'ΠΕΙΡΑΙΑΣ', 2, '18538', '1',
    '2104123456', null, 'maria@example.com', null, null, '2024-02-02', 1, 0, 0, 0);
insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "Onoma", "Epiueto", "Epvnymia", "Dieyuynsh", "Perioxh", "Polh", "Tk", "Tu",
    "Thlefvno", "Kinhto", "Email", "Afm", "Doy", "Hmeromhnia", "active", "foros", "taxob", "Ypoloipo")
  values (3, 'E1002', 8, 'ΕΛΕΝΗ', 'ΚΩΣΤΑ', 'Pizza Bar', 'ΤΣΙΜΙΣΚΗ 5', 'ΚΕΝΤΡΟ', 3, '54624', null,
    '2310123456', '6977000111', null, null, null, '2024-02-15', 1, 0, 0, 0);
insert into "pelates" ("Aa", "Kvdikos", "Eidosp", "Onoma", "Epiueto", "Epvnymia", "Dieyuynsh", "Perioxh", "Polh", "Tk", "Tu",
    "Thlefvno", "Kinhto", "Email", "Afm", "Doy", "Hmeromhnia", "active", "foros", "taxob", "Ypoloipo")
  values (4, 'P001', 2, null, null, 'ΤΡΟΦΙΜΑ ΑΕ', 'ΛΕΩΦ. ΑΘΗΝΩΝ 50', 'ΑΙΓΑΛΕΩ', 1, '12241', null,
    '2105000000', null, null, '099999999', 1, '2024-01-02', 1, 0, 0, 0);

-- One earlier efood sale of E1000, printed by the desk, with its stored totals
insert into "pvlhseis" ("Aa", "Parastatiko", "Seira", "Ariumospar", "Hmeromhnia", "Kvdikospelath", "Plhrvmh", "Sxetika",
    "Sxolio", "Xrhsths", "synolofpa_", "synolo_", "synoloposothtas_", "synolonpe_", "loipes_", "synolikopososto",
    "ogkos_syn", "embado_syn", "baros_syn", "ajia_syn")
  values (1, 5, 'EF', 1, '2024-03-01 20:15:00', 1, 1, 'EF100001',
    'ΚΟΥΔΟΥΝΙ ΠΑΠΑΔΟΠΟΥΛΟΣ Μετρητά EF ', 1, 11.8, 14.63, 4, 11.8, 0, 0,
    0, 0, 0, 0);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
  values (1, 1, 3, '101', 'Πίτσα Μαργαρίτα', 1, 8, 0, 24, 1, 10, 1);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
  values (2, 1, 7, '1001', 'Έξτρα τυρί', 1, 0.8, 0, 24, 1000, 20, 1);
insert into "grammes" ("Aa", "Aapar", "Eidos", "KvdikosEidoys", "PerigrafhEidoys", "Posothta", "Timh", "Ekptvsh", "fpa_", "Monada", "order", "action")
  values (3, 1, 6, '301', 'Coca-Cola 330ml', 2, 1.5, 0, 24, 1, 30, 1);

-- Settings for table mode; "pc", "root" and "key" in lower case as the settings store writes them
insert into "settings" ("pc", "root", "key", "initext", "user") values ('db_only', 'db', 'check_time', '1', null);
insert into "settings" ("pc", "root", "key", "initext", "user") values ('db_only', 'pelates', 'calc_cust_balances', '1', null);
insert into "settings" ("pc", "root", "key", "initext", "user") values ('settings.ini', 'general', 'record_history', '1', null);
insert into "settings" ("pc", "root", "key", "initext", "user") values ('settings.ini', 'general', 'dekadika_s', '2', null);
insert into "settings" ("pc", "root", "key", "initext", "user") values ('settings.ini', 'pvlhseis', 'addon_prefix', '|--', null);
insert into "settings" ("pc", "root", "key", "initext", "user") values ('demo.settings.ini', 'dirarovuzur', 'parastatika', '5,6', null);

COMMIT;

-- Next keys come after the demo rows
alter sequence "gen_fpa_id" restart with 4;
alter sequence "gen_fpam_id" restart with 4;
alter sequence "gen_tameia_id" restart with 1;
alter sequence "gen_tameiam_id" restart with 1;
alter sequence "gen_diakanonismos_id" restart with 6;
alter sequence "gen_diakanonismosm_id" restart with 6;
alter sequence "gen_eidhpar_id" restart with 6;
alter sequence "gen_kathgories_id" restart with 2;
alter sequence "gen_omades_id" restart with 5;
alter sequence "gen_monades_id" restart with 1000;
alter sequence "gen_apouhkh_id" restart with 7;
alter sequence "gen_dromologhshxvroi_id" restart with 3;
alter sequence "gen_dromologhsh_id" restart with 4;
alter sequence "gen_dikaivmata_id" restart with 2;
alter sequence "gen_xrhstes_id" restart with 2;
alter sequence "gen_sxeseis_id" restart with 8;
alter sequence "gen_doy_id" restart with 1;
alter sequence "gen_poleis_id" restart with 3;
alter sequence "gen_pelates_id" restart with 4;
alter sequence "gen_pvlhseis_id" restart with 1;
alter sequence "gen_grammes_id" restart with 3;

COMMIT;
