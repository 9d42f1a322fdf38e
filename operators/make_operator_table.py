#!/usr/bin/env python3
"""Writes the C++ table of mobile network operators by MCC and MNC.

Operators and countries come from Debian's mobile-broadband-provider-info (public
domain); country names in Chinese from iso-codes' zh_CN translations; the Chinese
names of the operators of China, Hong Kong, Macau and Taiwan from our own table.
"""
import argparse
import collections
import gettext
import json
import xml.etree.ElementTree as ElementTree

# Country names as our users write them, where iso-codes words them otherwise.
OWN_COUNTRY_NAMES = {"cn": "中国", "hk": "中国香港", "mo": "中国澳门", "tw": "中国台湾"}


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--providers", required=True, help="serviceproviders.xml")
    parser.add_argument("--countries", required=True, help="iso_3166-1.json")
    parser.add_argument("--translations", required=True, help="zh_CN iso_3166-1.mo")
    parser.add_argument("--own", required=True, help="our own operator names (TSV)")
    parser.add_argument("--output", required=True)
    return parser.parse_args()


def country_names(countries_path, translations_path):
    with open(translations_path, "rb") as file:
        translations = gettext.GNUTranslations(file)
    with open(countries_path, encoding="utf-8") as file:
        countries = json.load(file)["3166-1"]
    names = {c["alpha_2"].lower(): translations.gettext(c["name"]) for c in countries}
    names.update(OWN_COUNTRY_NAMES)
    return names


def provider_name(provider):
    names = provider.findall("name")
    plain = [n.text for n in names if "{http://www.w3.org/XML/1998/namespace}lang" not in n.attrib]
    return (plain or [n.text for n in names] or [""])[0].strip()


def read_providers(path):
    """(mcc, mnc) -> (mnc text, country code, name), one provider per pair.

    Virtual operators share their host's codes: the provider with the most codes in
    the country is taken as the network's owner, the first listed on a tie."""
    candidates = collections.defaultdict(list)
    for country in ElementTree.parse(path).getroot().findall("country"):
        code = country.get("code")
        for provider in country.findall("provider"):
            ids = provider.findall("gsm/network-id")
            for network in ids:
                key = (int(network.get("mcc")), int(network.get("mnc")))
                candidates[key].append((-len(ids), len(candidates[key]), network.get("mnc"), code,
                                        provider_name(provider)))
    return {key: min(rows)[2:] for key, rows in candidates.items()}


def read_own(path):
    rows = {}
    with open(path, encoding="utf-8") as file:
        for line in file:
            if line.startswith("#") or not line.strip():
                continue
            mcc, mnc, name, choice = (line.rstrip("\n").split("\t") + [""])[:4]
            rows[(int(mcc), int(mnc))] = (mnc, name, choice)
    return rows


def quoted(text):
    escaped = text.replace("\\", "\\\\").replace('"', '\\"')
    return '"' + "".join(c if c >= " " else " " for c in escaped) + '"'


def main():
    arguments = parse_arguments()
    countries = country_names(arguments.countries, arguments.translations)
    providers = read_providers(arguments.providers)
    mcc_countries = collections.defaultdict(collections.Counter)
    for (mcc, _), (_, code, _) in providers.items():
        mcc_countries[mcc][code] += 1
    country_of = {mcc: counter.most_common(1)[0][0] for mcc, counter in mcc_countries.items()}
    rows = {key: (mnc, name, "") for key, (mnc, _, name) in providers.items()}
    rows.update(read_own(arguments.own))

    lines = ["// Made by make_operator_table.py at build time; do not edit.",
             '#include "operators/operator_table.h"', "",
             "namespace cellspot::operators {", "namespace {", "",
             "constexpr CountryRow kCountries[] = {"]
    for mcc in sorted(country_of):
        lines.append(f"    {{{mcc}, {quoted(countries.get(country_of[mcc], country_of[mcc].upper()))}}},")
    lines += ["};", "", "constexpr OperatorRow kOperators[] = {"]
    for (mcc, mnc_value), (mnc, name, choice) in sorted(rows.items()):
        lines.append(f"    {{{mcc}, {mnc_value}, {len(mnc)}, {quoted(name)}, {quoted(choice)}}},")
    lines += ["};", "", "}  // namespace", "",
              "std::span<const CountryRow> countryRows() { return kCountries; }",
              "std::span<const OperatorRow> operatorRows() { return kOperators; }", "",
              "}  // namespace cellspot::operators", ""]
    with open(arguments.output, "w", encoding="utf-8") as file:
        file.write("\n".join(lines))


if __name__ == "__main__":
    main()
