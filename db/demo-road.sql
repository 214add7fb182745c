-- The demo shop of scripts/demo on top of erp-demo.sql: the items of the sample printouts under their own
-- subcategories, so that food goes to the kitchen and drinks to the bar, and two print stations.
insert into "omades" ("Aa", "Omada", "Kathgoria") values (6, 'Burgers', 1);
insert into "omades" ("Aa", "Omada", "Kathgoria") values (7, 'Ψητά', 1);
insert into "omades" ("Aa", "Omada", "Kathgoria") values (8, 'Καφέδες', 2);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (8, '401', 'Burger', 1, 6, 6.85, 2.5, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (9, '302', 'Νερό', 1, 3, 0.4, 0.1, 13, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (10, '501', 'Σουβλάκι χοιρινό', 1, 7, 2.8, 1.1, 13, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (11, '601', 'ΦΡΕΝΤΟ ΕΣΠΡΕΣΟ', 1, 8, 2.25, 0.5, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (12, '103', 'PIZZA', 1, 1, 7.5, 3, 24, 1);
insert into "apouhkh" ("Aa", "Kvdikos", "Perigrafh", "Monada", "Omada", "Lianikh", "Timh_s", "fpaT", "active")
  values (13, '303', 'COLA', 1, 3, 1.6, 0.6, 24, 1);
-- A kitchen ticket with the document code as a barcode, and a bar ticket.
delete from "dromologhsh" where "Xvros" = 3;
delete from "dromologhshxvroi" where "Aa" = 3;
update "dromologhshxvroi" set "barcode" = 1 where "Aa" = 1;
alter sequence "gen_apouhkh_id" restart with 13;
alter sequence "gen_omades_id" restart with 8;
