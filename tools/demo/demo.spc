[User Query Strings]
apple and pie
END

[Query Strings]
END

[Engine List]
Bookmarks|0
Orchard|1
Bakery|1
END

[Engine Groups]
END

[Filter Domain List]
ads.test|1
END

[Filter Domain Group List]
END

[Weighted Terms]
apple|80
pie|60
END

[Exclude List]
casserole|1
END

[Exclude Words Group]
END

[Weight Values]
END

[Limit Values]
DownloadPageLimit|100
Persistence|2
END

[Filter Values]
MinPageSize|0
MaxPageSize|64
END

[Network Values]
NetworkTimeout|10
MaxConnections|4
UseProxy|1
PortNumber|@PORT@
END

[Network Strings]
ProxyServer|127.0.0.1
END

[Application Values]
END

[Application Strings]
END

[Relevance Feedback Document Numbers]
END

