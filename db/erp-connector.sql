/*
  What the connector adds to an ERP database: run after erp.sql, and by the connector itself on an ERP
  database that lacks it (each object is made only where it is missing, existing rows are taken in).
  Same conventions as erp.sql: ";" ends a statement, trigger and procedure bodies stand in SET TERM blocks.

  Customer codes taken: one row per code and relation ("Eidosp", -1 for none), unique, so that a code that
  another transaction has just given (committed or not) cannot be given again. Every program's new customer
  takes its row through the triggers; a program whose code is already taken keeps its customer all the same,
  so nothing that writes customers ever fails here. The connector takes its code with
  "pelates_kvdikos_take" before it writes the customer.
*/

create table "pelates_kvdikoi" (
  "Eidosp"  smallint not null,
  "Kvdikos" varchar(100) character set utf8 not null,
  constraint pk_pelates_kvdikoi primary key ("Eidosp", "Kvdikos")
);

COMMIT;

insert into "pelates_kvdikoi" ("Eidosp", "Kvdikos")
  select distinct coalesce(p."Eidosp", -1), p."Kvdikos" from "pelates" p
  where p."Kvdikos" is not null and p."Kvdikos" <> ''
  and not exists(select 1 from "pelates_kvdikoi" k where k."Eidosp" = coalesce(p."Eidosp", -1) and k."Kvdikos" = p."Kvdikos");

COMMIT;

SET TERM ^ ;

-- Takes a code for a relation: 1 when it was free and is now this transaction's, 0 when another customer or
-- another transaction has it (a lock conflict counts as taken).
create procedure "pelates_kvdikos_take" ("Eidosp" smallint, "Kvdikos" varchar(100) character set utf8)
returns ("taken" smallint) as
begin
  "taken" = 1;
  begin
    insert into "pelates_kvdikoi" ("Eidosp", "Kvdikos") values (coalesce(:"Eidosp", -1), :"Kvdikos");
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
