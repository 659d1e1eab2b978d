[User Query Strings]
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
END

[Filter Domain Group List]
END

[Weighted Terms]
END

[Exclude List]
END

[Exclude Words Group]
END

[Weight Values]
END

[Limit Values]
DownloadPageLimit|100
DownloadTimeLimit|0
Persistence|2
END

[Filter Values]
MinPageSize|0
MaxPageSize|0
DateChoice|0
BegDate|
END

[Network Values]
NetworkTimeout|30
MaxConnections|4
ConnectNetwork|1
ConnectDialup|0
UseProxy|0
PortNumber|8080
END

[Network Strings]
ProxyServer|
ProxyLogin|
ProxyPassword|
MyDialup|
END

[Application Values]
SearchSpeed|0
MethodSelection|1
MultipleMethods|0
WeightSource|0
WeightMethod|0
QueryFormat|0
Threshold|12
RelevanceFeedback|0
StandardDeviationVSM|0
NearDistance|10
BeforeDistance|10
AfterDistance|10
MaximumDBSize|0
URLByteThreshold|1048576
URLCountThreshold|100
URLMinMemory|0
END

[Application Strings]
DatabaseName|search.vtd
END

[Relevance Feedback Document Numbers]
END

